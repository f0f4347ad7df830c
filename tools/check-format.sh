#!/usr/bin/env bash
# Fails when a C++ source or header departs from .clang-format. Only the files
# git tracks are checked, so build folders and fetched files never are.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format not found (run tools/install-deps.sh)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.cc')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format --dry-run --Werror 2>"$log"; then
  grep -E '^[^ ].*: error:' "$log" | sed -E 's/:[0-9]+:[0-9]+: error:.*//' | sort -u | head -n 40 >&2
  echo "check-format: the files above depart from .clang-format (fix: clang-format -i FILE)" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
