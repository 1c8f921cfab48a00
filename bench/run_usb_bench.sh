#!/usr/bin/env bash
# End-to-end USB benchmark: the shipped libusb-0.1 path against the simulated
# controller under simrun. Usage: bench/run_usb_bench.sh [BUILD_DIR] [ARGS...]
# (ARGS go to usb_e2e_bench: --transfers N --rounds R).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cmake --build "$build" --target simrun usb_e2e_bench >/dev/null
exec "$build/bin/simrun" -- "$build/bench/usb_e2e_bench" "$@"
