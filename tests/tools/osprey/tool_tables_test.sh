#!/usr/bin/env bash
# The osprey table commands against the simulated flash drive.
# Usage: tool_tables_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"
# On the virtual clock: the table check's reads take seconds of modelled time.
export QRT_SIMULATE_CLOCK=virtual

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
blocks=65536 65536 is out of range (512 to 65024)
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
grep -qF "osprey: /dev/null does not answer, so its tables cannot be checked: table check: the spare read of row 0x00000000 failed: no answer" "$work/err" ||
  fail "tables /dev/null: $(cat "$work/err")"
[ "$(grep -c "SpareAccessRead" "$work/err")" -eq 1 ] ||
  fail "tables /dev/null went on reading: $(grep -c "SpareAccessRead" "$work/err") spare reads"
[ ! -s "$work/out" ] || fail "tables /dev/null gave a report: $(cat "$work/out")"

# Without a capacity limit every VB goes into the LFT pages and none is left
# spare: the tables are written, but the build fails with result flag bit 0
# and names the capacity that leaves the 7 spare VBs it needs.
expect_status 1 "build-tables without a limit" "$tool" --simulate="$sim" --json build-tables /dev/sg0
grep -q '"result_flags": 1' "$work/out" || fail "build-tables without a limit: $(cat "$work/out")"
grep -q "osprey: table build: only 0 free VBs left, 7 needed" "$work/err" ||
  fail "build-tables names no step: $(cat "$work/err")"
capacity=$(sed -n 's/.*give capacity=\([0-9]*\) or less$/\1/p' "$work/err")
[ -n "$capacity" ] || fail "build-tables names no capacity: $(cat "$work/err")"

# That capacity leaves exactly 7 spare VBs and passes; one VB (2 chips x 2
# blocks x 64 pages x 8 sectors) more leaves 6 and fails.
expect_status 0 "build-tables with the capacity named" \
  "$tool" --simulate="$sim" build-tables /dev/sg0 "capacity=$capacity"
expect_output "build-tables with the capacity named" "Verdict: the tables are sound"
# With the scan's map at hand the check searches only the blocks the map sets
# and reads no marks; --deep searches all 1024 and reads every listed mark.
expect_output "build-tables with the capacity named" "Check:         bad block states from the block map"
grep -qE '^table search: ([0-9]{1,3})/\1 blocks \(100%\)' "$work/err" ||
  fail "build-tables searched every block: $(cat "$work/err")"
! grep -q '^table check:' "$work/err" || fail "build-tables read the marks: $(cat "$work/err")"
expect_status 0 "build-tables --deep" \
  "$tool" --simulate="$sim" build-tables /dev/sg0 "capacity=$capacity" --deep
expect_output "build-tables --deep" "Check:         deep (bad block marks read from the flash)"
# The long steps show their progress, each ending at its total.
for pattern in '^table build: ([0-9]+)/\1 pages \(100%\)' \
  '^table search: 1024/1024 blocks \(100%\)' '^table check: ([0-9]+)/\1 blocks \(100%\)'; do
  grep -qE "$pattern" "$work/err" || fail "build-tables --deep shows no '$pattern': $(cat "$work/err")"
done
expect_status 2 "tables --deep" "$tool" --simulate="$sim" tables /dev/sg0 --deep
expect_status 0 "tables after the build" "$tool" --simulate="$sim" tables /dev/sg0
expect_output "tables after the build" "Verdict: the tables are sound"
grep -qE '^table check: ([0-9]+)/\1 blocks \(100%\)' "$work/err" ||
  fail "tables shows no progress: $(cat "$work/err")"
expect_status 1 "build-tables with one VB more" \
  "$tool" --simulate="$sim" build-tables /dev/sg0 "capacity=$((capacity + 2048))"
grep -q "fewer than 7 VBs were left spare (result flag bit 0)" "$work/err" ||
  fail "build-tables with one VB more: $(cat "$work/err")"

finish tool_tables_test
