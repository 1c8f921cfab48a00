#!/usr/bin/env bash
# Configures and builds into DIR (default build/); warnings are errors, as in
# scripts/test.sh, so the two share one build. Extra arguments go to cmake.
# Usage: scripts/build.sh [-jN] [DIR] [CMAKE_ARGS...]
# -jN: N compile jobs; default the cores, but at most one per 2 GiB of
# available memory (a C++ compile with Qt and GoogleTest takes up to ~1.5 GiB).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=
jobs_given=false
while [ $# -gt 0 ]; do
  case $1 in
    -j) jobs=${2:-} jobs_given=true; shift $(($# > 1 ? 2 : 1)) ;;
    -j*) jobs=${1#-j} jobs_given=true; shift ;;
    *) break ;;
  esac
done
if $jobs_given && ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "build.sh: -j needs a positive number, not '$jobs'" >&2
  exit 2
fi
if [ -z "$jobs" ]; then
  jobs=$(nproc)
  available_kib=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || true)
  if [ -n "$available_kib" ]; then
    by_memory=$((available_kib / (2 * 1024 * 1024)))
    if [ "$by_memory" -lt 1 ]; then by_memory=1; fi
    if [ "$by_memory" -lt "$jobs" ]; then jobs=$by_memory; fi
  fi
fi

dir=${1:-build}
shift || true
launcher=()
# Rebuilds in other checkouts of the tree hit the same cache.
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
echo "build.sh: configuring $dir/ (warnings are errors)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRT_WERROR=ON "${launcher[@]}" "$@" >/dev/null
echo "build.sh: building $dir/ with $jobs jobs"
cmake --build "$dir" --parallel "$jobs"
echo "build.sh: $dir/ is built"
