#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build tree for SECONDS each.
#   scripts/fuzz.sh BUILD_DIR [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-30}
shopt -s nullglob
targets=("$build"/fuzzers/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets in $build/fuzzers"
  exit 0
fi
failed=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work=$(mktemp -d)
  seeds="$root/tests/fuzz/seeds/$name"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/
  echo "fuzz: $name for ${seconds}s"
  if ! (cd "$work" && "$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
          -print_final_stats=0 "$work" >"$work/log" 2>&1); then
    echo "fuzz: $name FAILED" >&2
    tail -n 60 "$work/log" >&2
    mkdir -p "$build/fuzz-failures/$name"
    cp "$work"/crash-* "$work"/timeout-* "$work"/oom-* "$work"/leak-* "$build/fuzz-failures/$name"/ 2>/dev/null || true
    failed=1
  else
    grep -E '^Done [0-9]+ runs' "$work/log" | tail -n 1 || true
  fi
  rm -rf "$work"
done
exit $failed
