#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what .clang-format makes of it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
if command -v git >/dev/null 2>&1 && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  list=$(git ls-files -co --exclude-standard '*.cpp' '*.h')
else
  # A copy without git: every source folder of ours, build trees left out.
  list=$(find app editor highlight platform tools tests bench -name '*.cpp' -o -name '*.h' | sort)
fi
mapfile -t files <<<"$list"
if [ -z "$list" ]; then
  echo "format: no C++ files found under $root" >&2
  exit 1
fi
clang-format --dry-run -Werror "${files[@]}"
echo "format: ${#files[@]} files clean"
