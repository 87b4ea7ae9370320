#!/usr/bin/env bash
# Cold start of Kalamo against a peer editor (Kate by default), side by side
# in one run, on Pascal sources of 1, 8 and 16 MB (Free Pascal sources laid
# end to end). Not run by CI: it needs the peer installed (apt-get install
# kate), Xvfb and the Free Pascal sources.
#
#   bench/peer_coldstart.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is a Release build (default build-rel). Each start runs pinned to
# the same two cores (taskset -c 2,3) on its own Xvfb display. "Ready" is the
# moment the window is up and the process has gone idle: its CPU time stops
# growing for 300 ms; the time reported is when it last grew. The table gives
# the median of RUNS starts (default 3) per editor and file, the ratio
# Kalamo/peer, and the resident and proportional set size at ready (RSS and
# PSS, from /proc/PID/smaps_rollup).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
runs=${2:-3}
peer=${PEER:-kate}
kalamo=$build/app/kalamo
pas2rtf=$build/tools/pas2rtf/pas2rtf
cores=${CORES:-2,3}
for tool in Xvfb xdotool taskset "$peer"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[ -x "$kalamo" ] && [ -x "$pas2rtf" ] || { echo "build kalamo and pas2rtf in $build first" >&2; exit 1; }

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

# Sources the highlighter colours, so that every editor gets the same work.
make_source() { # size-in-MB output
  local want=$(($1 * 1024 * 1024)) out=$2 size=0
  : >"$out"
  while [ "$size" -lt "$want" ]; do
    for f in $(find /usr/share/fpcsrc/3.2.2/compiler -name '*.pas' | sort); do
      "$pas2rtf" "$f" /dev/null 2>/dev/null || continue
      cat "$f" >>"$out"
      size=$(stat -c %s "$out")
      [ "$size" -ge "$want" ] && break
    done
  done
}
make_source 1 "$work/one.pas"
make_source 8 "$work/eight.pas"
make_source 16 "$work/sixteen.pas"

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat" 2>/dev/null || echo -1; }

# Starts one editor on a file; prints "seconds rss_kb pss_kb" at ready.
measure() { # editor file
  local editor=$1 file=$2 home="$work/home-$1"
  mkdir -p "$home" "$work/run-$1"
  chmod 700 "$work/run-$1"
  local start end pid
  start=$(date +%s.%N)
  if [ "$editor" = kalamo ]; then
    HOME=$home XDG_RUNTIME_DIR=$work/run-$1 taskset -c "$cores" "$kalamo" "$file" >/dev/null 2>&1 &
  else
    HOME=$home XDG_RUNTIME_DIR=$work/run-$1 taskset -c "$cores" "$peer" -n "$file" >/dev/null 2>&1 &
  fi
  pid=$!
  until xdotool search --onlyvisible --pid "$pid" >/dev/null 2>&1; do sleep 0.01; done
  local last ticks quiet=0 lastchange
  last=$(cpu_ticks "$pid")
  lastchange=$(date +%s.%N)
  while [ "$quiet" -lt 30 ]; do
    sleep 0.01
    ticks=$(cpu_ticks "$pid")
    if [ "$ticks" != "$last" ]; then
      last=$ticks
      lastchange=$(date +%s.%N)
      quiet=0
    else
      quiet=$((quiet + 1))
    fi
  done
  local rss pss
  rss=$(awk '/^Rss:/ {print $2}' "/proc/$pid/smaps_rollup")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$(echo "$lastchange - $start" | bc -l) $rss $pss"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR + 1) / 2)]}'; }

# One warm-up start each, so that both find their caches as warm.
measure kalamo "$work/one.pas" >/dev/null
measure "$peer" "$work/one.pas" >/dev/null

printf "%-10s %12s %12s %8s %10s %10s %10s %10s\n" file kalamo_s "${peer}_s" ratio kalamo_RSS "${peer}_RSS" kalamo_PSS "${peer}_PSS"
for name in one eight sixteen; do
  file=$work/$name.pas
  : >"$work/k" ; : >"$work/p"
  for ((i = 0; i < runs; i++)); do
    measure kalamo "$file" >>"$work/k"
    measure "$peer" "$file" >>"$work/p"
  done
  kt=$(cut -d' ' -f1 "$work/k" | median); pt=$(cut -d' ' -f1 "$work/p" | median)
  kr=$(cut -d' ' -f2 "$work/k" | median); pr=$(cut -d' ' -f2 "$work/p" | median)
  kp=$(cut -d' ' -f3 "$work/k" | median); pp=$(cut -d' ' -f3 "$work/p" | median)
  printf "%-10s %12.3f %12.3f %8.2f %8d MB %8d MB %8d MB %8d MB\n" "$name" "$kt" "$pt" \
    "$(echo "$kt / $pt" | bc -l)" $((kr / 1024)) $((pr / 1024)) $((kp / 1024)) $((pp / 1024))
done
