#!/usr/bin/env bash
# Builds and runs one end-to-end benchmark under simrun.
# Usage: bench/run_e2e_bench.sh PROGRAM [BUILD_DIR] [ARGS...]
# BUILD_DIR (default build) is taken only when it does not start with "-",
# so the benchmark's own options can come first.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$1
shift
build=build
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  build=$1
  shift
fi
export TMPDIR=${TMPDIR:-/tmp}
cmake --build "$build" --target simrun "$program" >/dev/null
exec "$build/bin/simrun" -- "$build/bench/$program" "$@"
