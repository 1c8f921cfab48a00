#!/usr/bin/env bash
# The station's unit passes systemd-analyze verify, and its exposure under
# systemd-analyze security stays near the figure the hardening reached (1.7; 2.0 at
# most; a dropped protection raises it).
#   station_unit_test.sh UNIT_FILE
set -euo pipefail
unit=$1
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: needs systemd-analyze"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# verify wants the program where ExecStart names it; check the rest of the
# unit against a program that is there.
sed 's#^ExecStart=[^ ]*#ExecStart=/bin/true#' "$unit" >"$work/osprey-station.service"
systemd-analyze verify --man=no "$work/osprey-station.service"
figure=$(systemd-analyze security --offline=yes "$work/osprey-station.service" 2>&1 |
  sed -n 's/.*Overall exposure level for osprey-station.service: \([0-9.]*\).*/\1/p')
[ -n "$figure" ] || { echo "FAIL: no exposure figure"; exit 1; }
awk -v f="$figure" 'BEGIN { exit !(f <= 2.0) }' || { echo "FAIL: exposure $figure above 2.0"; exit 1; }
echo "unit verifies; exposure $figure"
