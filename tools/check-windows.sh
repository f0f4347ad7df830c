#!/usr/bin/env bash
# Compiles the Windows branches with MinGW-w64: the record store (plain C++)
# and every Qt-free Windows source (*_win.cpp). Syntax and types only; the
# Qt-based layers are not built for Windows here.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=x86_64-w64-mingw32-g++-posix
if ! command -v "$cxx" >/dev/null; then
  echo "check-windows: $cxx not found (run tools/install-deps.sh)" >&2
  exit 1
fi

mapfile -t sources < <(ls src/store/*.cpp; find src -name '*_win.cpp' -not -path 'src/store/*' | sort)
status=0
for f in "${sources[@]}"; do
  if ! "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Wshadow -Werror -fsyntax-only -Isrc "$f"; then
    echo "check-windows: $f does not compile for Windows" >&2
    status=1
  fi
done
# The program's resource script (icon, version block, manifest).
windres=x86_64-w64-mingw32-windres
if [ -f src/host/win/tendaro.rc ]; then
  out=$(mktemp --suffix=.o)
  if ! (cd src/host/win && "$windres" tendaro.rc -O coff -o "$out"); then
    echo "check-windows: tendaro.rc does not compile" >&2
    status=1
  fi
  rm -f "$out"
fi
[ $status -eq 0 ] && echo "check-windows: ${#sources[@]} sources compile for Windows"
exit $status
