#!/usr/bin/env bash
# osprey's short commands next to the tools that do the same job, each call
# a whole process, on the simulated machine under simrun: inquiry against
# sg_inq, capacity against sg_readcap, ports and hubs against lsusb -t, disks
# against lsblk. The two run in turn, CALLS calls of each a round, and each
# round gives one ratio; the medians are printed.
# Usage: bench/tools/run_tool_bench.sh [BUILD_DIR] [--rounds N] [--calls M]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
rounds=9
calls=20
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --calls) calls=$2; shift 2 ;;
    *) echo "usage: $0 [BUILD_DIR] [--rounds N] [--calls M]" >&2; exit 2 ;;
  esac
done
if [ -z "${QRT_TOOL_BENCH_INSIDE:-}" ]; then
  cmake --build "$build" --target simrun osprey_tool >/dev/null
  export QRT_TOOL_BENCH_INSIDE=1
  exec "$build/bin/simrun" -- bash "$0" "$build" --rounds "$rounds" --calls "$calls"
fi
osprey=$build/bin/osprey

# Nanoseconds for CALLS runs of the command.
run_calls() {
  local start end i
  start=$(date +%s%N)
  for ((i = 0; i < calls; i++)); do "$@" >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $((end - start))
}

median() { sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

pair() {
  local name=$1 a=$2 b=$3 ta tb ratios="" as="" bs=""
  for ((r = 0; r < rounds; r++)); do
    ta=$(run_calls $a)
    tb=$(run_calls $b)
    as+="$ta"$'\n'
    bs+="$tb"$'\n'
    ratios+=$(awk -v x="$ta" -v y="$tb" 'BEGIN {printf "%.3f", x / y}')$'\n'
  done
  printf '%-10s %8.2f ms  %-16s %8.2f ms  ratio %s\n' "$name" \
    "$(printf '%s' "$as" | median | awk -v n="$calls" '{print $1 / n / 1e6}')" "${b%% /*}" \
    "$(printf '%s' "$bs" | median | awk -v n="$calls" '{print $1 / n / 1e6}')" \
    "$(printf '%s' "$ratios" | median)"
}

echo "median ms per call over $rounds rounds of $calls calls; ratio: median of the rounds' osprey/reference"
pair inquiry "$osprey inquiry /dev/sg0" "sg_inq /dev/sg0"
pair capacity "$osprey capacity /dev/sg0" "sg_readcap /dev/sg0"
pair ports "$osprey ports" "lsusb -t"
pair hubs "$osprey hubs" "lsusb -t"
pair disks "$osprey disks" "lsblk"
