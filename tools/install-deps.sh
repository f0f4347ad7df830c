#!/usr/bin/env bash
# Installs the Debian packages Tendaro builds against. Idempotent: does nothing
# (and asks no network) when everything is already present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config g++-mingw-w64-x86-64-posix
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-serialport-dev qt6-multimedia-dev
  qcoro-qt6-dev libzint-dev libsqlite3-dev nlohmann-json3-dev libexpected-dev libcups2-dev
  libgtest-dev libgmock-dev libbenchmark-dev cups cups-daemon cups-client
  fonts-inter fonts-material-design-icons-iconfont fonts-noto-color-emoji
  fonts-urw-base35 fonts-dejavu-core poppler-utils zbar-tools printer-driver-cups-pdf
  libgrpc++-dev protobuf-compiler-grpc protobuf-compiler libprotobuf-dev
  googletest wine wine64 libcurl4-openssl-dev libssl-dev python3-aiosmtpd clang-format xdg-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
