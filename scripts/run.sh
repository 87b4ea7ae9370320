#!/usr/bin/env bash
# Installs what is missing, builds Kalamo, its command-line tools and
# everything else that `cmake --install build` installs, and starts Kalamo,
# on FILE if given.
#   scripts/run.sh [FILE]
# CMAKE_BUILD_PARALLEL_LEVEL=N limits the build to N jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target kalamo pas2rtf dfmconv rtfdump kalamo_icon_files
exec "$root/build/app/kalamo" "$@"
