#!/usr/bin/env bash
# End-to-end SCSI benchmark: ReadDisk through the component over SG_IO against
# the simulated flash drive under simrun, next to a bare SG_IO loop.
# Usage: bench/run_scsi_bench.sh [BUILD_DIR] [ARGS...]
# (ARGS go to scsi_e2e_bench: --device PATH --commands N --rounds R).
exec bash "$(dirname "$0")/run_e2e_bench.sh" scsi_e2e_bench "$@"
