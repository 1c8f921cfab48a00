#!/usr/bin/env bash
# End-to-end SCSI benchmark: ReadDisk through the component over SG_IO against
# the simulated flash drive under simrun, next to a bare SG_IO loop.
# Usage: bench/run_scsi_bench.sh [BUILD_DIR] [ARGS...]
# (ARGS go to scsi_e2e_bench: --device PATH --commands N --rounds R).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
export TMPDIR=${TMPDIR:-/tmp}
cmake --build "$build" --target simrun scsi_e2e_bench >/dev/null
exec "$build/bin/simrun" -- "$build/bench/scsi_e2e_bench" "$@"
