#!/usr/bin/env bash
# NAND scan benchmarks: the whole scan of a 4 x 8192-block drive in process,
# then block status reads through the component over SG_IO under simrun next
# to a bare SG_IO loop.
# Usage: bench/run_nand_scan_bench.sh [BUILD_DIR] [ARGS...]
# (ARGS go to block_status_e2e_bench: --device PATH --commands N --rounds R).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
export TMPDIR=${TMPDIR:-/tmp}
cmake --build "$build" --target simrun nand_scan_bench block_status_e2e_bench >/dev/null
"$build/bench/nand_scan_bench"
exec "$build/bin/simrun" -- "$build/bench/block_status_e2e_bench" "$@"
