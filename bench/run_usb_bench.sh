#!/usr/bin/env bash
# End-to-end USB benchmark: the shipped libusb-0.1 path against the simulated
# controller under simrun. Usage: bench/run_usb_bench.sh [BUILD_DIR] [ARGS...]
# (ARGS go to usb_e2e_bench: --transfers N --rounds R).
exec bash "$(dirname "$0")/run_e2e_bench.sh" usb_e2e_bench "$@"
