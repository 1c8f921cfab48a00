#!/usr/bin/env bash
# osprey station stopped on the real clock, where the example line's steps
# take the time the simulated NAND says: Ctrl+C (SIGINT) lets the running
# steps end and writes their reports as interrupted; SIGKILL leaves every
# report whole or absent and the summary without a torn line. No fixed
# sleeps: each waits for a condition, with a bound.
# Usage: tool_station_signals_test.sh OSPREY_PROGRAM EXAMPLE_FOLDER
set -u
tool=$1
example=$2
work=$(mktemp -d /tmp/qrt-station-XXXXXX)
station=
trap '[ -n "$station" ] && kill -9 "$station" 2>/dev/null; rm -rf "$work"' EXIT
unset QRT_TRACE QRT_SIMULATE QRT_SIMULATE_CLOCK
. "$(dirname "$0")/tool_checks.sh"

# start NAME: the station on a fresh copy of the line, in the background.
start() {
  cp -r "$example/machine" "$work/$1"
  "$tool" --simulate="$work/$1" station --recipe "$example/recipe.json" \
    --reports "$work/$1-reports" --settle 1 --listen 127.0.0.1:0 >"$work/$1.out" 2>"$work/$1.err" &
  station=$!
}

# until_lines FILE N: waits up to 60 s for FILE to hold N lines.
until_lines() {
  local tries=0
  while [ "$(cat "$1" 2>/dev/null | wc -l)" -lt "$2" ]; do
    tries=$((tries + 1))
    [ "$tries" -le 600 ] || return 1
    kill -0 "$station" 2>/dev/null || return 1
    python3 -c 'import select; select.select([], [], [], 0.1)'
  done
}

# Ctrl+C once the two early failures are in: the rest end as interrupted.
start int
until_lines "$work/int-reports/summary.csv" 3 || fail "SIGINT: no early reports: $(cat "$work/int.err")"
kill -INT "$station"
wait "$station"
status=$?
station=
[ "$status" -eq 130 ] || fail "SIGINT: exit $status, expected 130"
python3 - "$work/int-reports" <<'PY' || fail "SIGINT reports"
import glob, json, sys
reports = [json.load(open(name)) for name in glob.glob(sys.argv[1] + "/*.json")]
states = [r["state"] for r in reports]
bad = [r for r in reports if r["state"] == "interrupted" and r["reason"] != "interrupted"]
ok = len(reports) == 16 and "interrupted" in states and not bad and set(states) <= {"pass", "fail", "interrupted"}
if not ok:
    print("FAILED: states", sorted(states), file=sys.stderr)
sys.exit(0 if ok else 1)
PY

# SIGKILL after some reports: what is there is whole.
start kill
until_lines "$work/kill-reports/summary.csv" 3 || fail "SIGKILL: no early reports: $(cat "$work/kill.err")"
kill -9 "$station"
wait "$station" 2>/dev/null
station=
python3 - "$work/kill-reports" <<'PY' || fail "SIGKILL left a torn report or line"
import csv, glob, json, sys
folder = sys.argv[1]
ok = True
for name in glob.glob(folder + "/*.json"):
    try:
        json.load(open(name))
    except ValueError:
        print("FAILED: torn report", name, file=sys.stderr)
        ok = False
text = open(folder + "/summary.csv").read()
if not text.endswith("\n"):
    print("FAILED: the summary ends inside a line", file=sys.stderr)
    ok = False
for row in csv.reader(text.splitlines()):
    if len(row) != 10:
        print("FAILED: line of", len(row), "fields:", row, file=sys.stderr)
        ok = False
sys.exit(0 if ok else 1)
PY

finish tool_station_signals_test
