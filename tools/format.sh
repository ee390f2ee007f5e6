#!/usr/bin/env bash
# Formats every tracked C and C++ file with clang-format and the tree's
# .clang-format. With --check, changes nothing and lists the files that differ
# (status 1 when there are any).
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [[ ${1:-} == --check ]]; then
  differ=0
  for f in "${files[@]}"; do
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      differ=1
    fi
  done
  exit $differ
fi
clang-format --style=file -i "${files[@]}"
