#!/usr/bin/env bash
# The osprey table commands against the simulated flash drive.
# Usage: tool_tables_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"

# A new drive holds no tables: the check says so and fails.
expect_status 1 "tables of a new drive" "$tool" --simulate tables /dev/sg0
expect_output "tables of a new drive" "Fault: no WCT page on chip 0"
expect_output "tables of a new drive" "Verdict: the tables are NOT sound"
expect_status 1 "tables --json" "$tool" --simulate --json tables /dev/sg0
grep -q '"sound": false' "$work/out" || fail "tables --json: $(cat "$work/out")"

expect_status 2 "unknown parameter" "$tool" --simulate tables /dev/sg0 pages=64
expect_status 2 "zero pages per block" "$tool" --simulate build-tables /dev/sg0 ppb=0

# The whole sequence: it either ends with sound tables or names the step
# that failed; it never claims success without the check.
"$tool" --simulate="$sim" --json build-tables /dev/sg0 >"$work/out" 2>"$work/err"
status=$?
if [ "$status" -eq 0 ]; then
  grep -q '"sound": true' "$work/out" || fail "build-tables succeeded without sound tables"
  expect_status 0 "tables after the build" "$tool" --simulate="$sim" tables /dev/sg0
  expect_output "tables after the build" "Verdict: the tables are sound"
else
  [ "$status" -eq 1 ] || fail "build-tables: exit $status"
  grep -q "failed: .* answered" "$work/err" || fail "build-tables names no step: $(cat "$work/err")"
  grep -q '"sound": false' "$work/out" || fail "build-tables --json: $(cat "$work/out")"
fi

finish tool_tables_test
