#!/usr/bin/env bash
# Makes tendaro.ico (seven sizes, 32-bit) from tendaro_logo.svg.
# Needs rsvg-convert (librsvg2-bin) and ImageMagick; run after changing the logo.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pngs=()
for size in 16 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" tendaro_logo.svg -o "$tmp/$size.png"
  pngs+=("$tmp/$size.png")
done
/usr/bin/convert "${pngs[@]}" tendaro.ico
echo "tendaro.ico written"
