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

# Each parameter is held to the station recipe's range, in the recipe's
# words: one past a limit is refused before the drive is touched...
while read -r word message; do
  expect_status 2 "build-tables $word" "$tool" --simulate build-tables /dev/sg0 "$word"
  grep -qxF "osprey: $word: $message" "$work/err" || fail "build-tables $word: $(cat "$work/err")"
done <<'CASES'
blocks=513 must be a multiple of 512
blocks=66048 66048 is out of range (512 to 65536)
planes=0 0 is out of range (1 to 4)
planes=5 5 is out of range (1 to 4)
ce=0 0 is out of range (1 to 4)
ch=5 5 is out of range (1 to 4)
spp=33 33 is out of range (1 to 32)
log=256 256 is out of range (0 to 255)
bit-errors=256 256 is out of range (0 to 255)
CASES
# ...and the limits themselves are taken: the check runs and gives its verdict.
expect_status 1 "tables with every parameter at its limit" "$tool" --simulate tables /dev/sg0 \
  ce=4 ch=4 planes=4 spp=32 blocks=512 log=255 free=0 bit-errors=255 flags=0xFF type=0xFFFF
expect_output "tables at the limits" "Verdict: the tables are NOT sound"

# A device that does not answer is an error named at its first failed read,
# not a verdict on tables it never showed.
QRT_TRACE=stderr expect_status 1 "tables of a device that does not answer" "$tool" tables /dev/null
grep -qF "osprey: /dev/null does not answer (the spare read of row 0x00000000 failed)" "$work/err" ||
  fail "tables /dev/null: $(cat "$work/err")"
[ "$(grep -c "SpareAccessRead" "$work/err")" -eq 1 ] ||
  fail "tables /dev/null went on reading: $(grep -c "SpareAccessRead" "$work/err") spare reads"
[ ! -s "$work/out" ] || fail "tables /dev/null gave a report: $(cat "$work/out")"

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
