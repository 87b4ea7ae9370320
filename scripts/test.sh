#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the formatting check,
#   2. the normal build with every test (unit, GUI offscreen, end-to-end under Xvfb),
#   3. the unit and GUI tests once more under AddressSanitizer + UndefinedBehaviorSanitizer,
#   4. each libFuzzer target (clang) for FUZZ_SECONDS (default 30).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# CMAKE_BUILD_PARALLEL_LEVEL=N limits the builds and the test runs to N jobs.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-30}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

"$root/scripts/install-deps.sh"

echo "== format"
"$root/scripts/check-format.sh"

echo "== build"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALAMO_WERROR=ON -DKALAMO_BENCH=ON >/dev/null
cmake --build "$root/build" -j "$jobs"

echo "== tests"
corpus=$(sed -n 's/^KALAMO_CORPUS_DIR:PATH=//p' "$root/build/CMakeCache.txt")
if [ ! -d "$corpus" ]; then
  echo "No corpus of real files at $corpus: the tests that compare against them skip."
  echo "KALAMO_CORPUS_DIR=/path/to/shared/corpus scripts/test.sh names it (see README.md)."
fi
ctest --test-dir "$root/build" --output-on-failure -j "$jobs" | tee "$logs/tests.log"

echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$root" -B "$root/build-asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKALAMO_SANITIZE=ON \
  -DKALAMO_BENCH=OFF -DKALAMO_WERROR=ON >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
# QT_NO_GLIB: LeakSanitizer's tracer crashes reading the thread-local data of
# glib's worker thread; Qt's own event dispatcher starts no such thread.
QT_NO_GLIB=1 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs" -L 'unit|gui' | tee "$logs/asan.log"

echo "== fuzz (${fuzz_seconds}s per target)"
CC=clang CXX=clang++ cmake -S "$root" -B "$root/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALAMO_FUZZ=ON -DKALAMO_BENCH=OFF >/dev/null
cmake --build "$root/build-fuzz" -j "$jobs"
"$root/scripts/fuzz.sh" "$root/build-fuzz" "$fuzz_seconds"

# One closing line over both test runs, e.g. "tests: 42 passed, 0 failed".
summary() { sed -nE 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1 \2/p' "$1" | tail -n 1; }
passed=0 failed=0
for log in "$logs/tests.log" "$logs/asan.log"; do
  read -r f t <<<"$(summary "$log")" || true
  passed=$((passed + ${t:-0} - ${f:-0}))
  failed=$((failed + ${f:-0}))
done
echo "tests: $passed passed, $failed failed"
