#!/usr/bin/env bash
# osprey sort against a simulated drive of one chip of 512 blocks (one
# chip keeps the run short: every ECC check waits 10 ms): the totals, the
# marks a rescan finds, the record, --json, and the refusals.
# Usage: tool_sort_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"

# The default machine's drive cut down to CE 0 CH 0: factory-bad blocks 5
# and 77, block 10 over the ECC limit of 0x20, block 11 just at it.
"$tool" --simulate="$sim" flash-id /dev/sg0 >/dev/null || fail "no simulation folder"
one_chip='(.. | objects | select(has("nand")) | .nand) |=
  (.geometry = {"ce_count": 1, "ch_count": 1, "blocks_per_chip": 512}
   | .factory_bad = {"0x140": "first", "0x1340": "both"}
   | .error_counts = {"0x280": "0x21", "0x2C0": "0x20"})'
jq "$one_chip" "$sim/scenario.json" >"$work/scenario.json" && mv "$work/scenario.json" "$sim/scenario.json"

# A map that cannot be written stops the sort before it changes the drive.
expect_status 1 "sort with a map it cannot write" \
  "$tool" --simulate="$sim" sort /dev/sg0 --blocks 512 --map "$work/missing/map.png"
grep -qF "No such file or directory" "$work/err" || fail "sort --map: no reason: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "sort ran with a map it cannot write: $(cat "$work/out")"

mkdir "$work/dumps"
QRT_DUMP_DIR="$work/dumps" expect_status 0 "sort" \
  "$tool" --simulate="$sim" sort /dev/sg0 --blocks 512 --record --map "$work/map.png"
expect_output "sort" "MLC sorting, ECC limit 0x20 (TLC 0x30)"
expect_output "sort" "Chip 0 (CE 0, CH 0): 512 blocks tested, 3 marked bad"
expect_output "sort" "Total: 512 blocks tested, 3 marked bad (3 over the ECC limit, 0 over the TLC limit)"
expect_output "sort" "Record: $work/dumps/SortingRec.txt"
grep -qE "^check: 512/512 blocks \(100%\), in [0-9]+:[0-9]{2}$" "$work/err" ||
  fail "no progress lines on standard error: $(cat "$work/err")"
grep -qxF "MLC, Path0, Addr=0x00000280, ECC=0x21" "$work/dumps/SortingRec.txt" &&
  grep -qxF "Total Bad Block Count = 0x3" "$work/dumps/SortingRec.txt" ||
  fail "record file: $(tail -3 "$work/dumps/SortingRec.txt")"
[ "$(head -c 8 "$work/map.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "the map is not a PNG"

# The marks are on the flash: a fresh scan finds block 10 bad too.
expect_status 0 "scan after the sort" "$tool" --simulate="$sim" scan /dev/sg0 --blocks 512 --json
jq -e '.chips[0].bad == [5, 10, 77]' "$work/out" >/dev/null || fail "rescan: $(cat "$work/out")"

expect_status 0 "sort --json" "$tool" --simulate="$sim" sort /dev/sg0 --blocks 512 --json
jq -e '.kind == "mlc" and .result == 1 and .blocks_tested == 512 and .marked_bad == 3
  and .over_ecc_limit == 3 and .over_tlc_ecc_limit == 0 and .ecc_limit == 32
  and .chips == [{"ce": 0, "ch": 0, "blocks_tested": 512, "marked_bad": 3}]
  and .base_type == "0x1022" and (has("record") | not)' "$work/out" >/dev/null ||
  fail "sort --json: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--json showed progress: $(cat "$work/err")"

# A FIFO at the sorting record's name: refused before the flash is touched,
# never waited on.
mkdir "$work/fifo" && mkfifo "$work/fifo/SortingRec.txt"
QRT_DUMP_DIR="$work/fifo" expect_status 1 "sort with a FIFO for the record" \
  timeout 20 "$tool" --simulate="$sim" sort /dev/sg0 --blocks 512 --record
grep -qF "osprey: cannot sort /dev/sg0: the record cannot be written: $work/fifo/SortingRec.txt is a FIFO" \
  "$work/err" || fail "sort with a FIFO for the record: $(cat "$work/err")"

expect_status 2 "sort --kind tlc of MLC flash" "$tool" --simulate="$sim" sort /dev/sg0 --blocks 512 --kind tlc
grep -qF "the flash ID says MLC flash: --kind tlc does not fit it" "$work/err" ||
  fail "--kind tlc: $(cat "$work/err")"
expect_status 2 "sort with an ECC limit above 255" "$tool" --simulate="$sim" sort /dev/sg0 --ecc-limit 256

# A real drive (the shipped SG_IO code under simrun) is erased only with
# consent: without --yes and a terminal nothing is sent to it.
for words in "sort /dev/sg0 --blocks 512" "build-tables 2-1.2" \
  "find-system-blocks /dev/sdb --blocks 512 --mark-bad" "scan 0123456789ab --config 0x04"; do
  command=${words%% *}
  # shellcheck disable=SC2086 # the command's words
  expect_status 2 "$command on a real drive without --yes" "$simrun" --simulate="$sim" -- "$tool" $words </dev/null
  grep -qF "osprey: $command " "$work/err" && grep -qF "on /dev/sg0 (/dev/sdb, port 2-1.2, serial 0123456789AB); nothing was done: give --yes" "$work/err" ||
    fail "$command refused: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "$command ran without consent: $(cat "$work/out")"
done
# On a terminal (script(1) gives one) it shows what will be erased and asks.
printf 'n\n' | script -qec "'$simrun' --simulate='$sim' -- '$tool' sort 2-1.2" /dev/null >"$work/out" 2>&1
[ $? -eq 2 ] && grep -qF "  device:   /dev/sg0 (/dev/sdb, port 2-1.2, serial 0123456789AB)" "$work/out" &&
  grep -qF "  capacity: 8.0 GiB (8589934592 bytes)" "$work/out" &&
  grep -qF "Go on? [y/N] osprey: nothing was done" "$work/out" || fail "the question: $(cat "$work/out")"
expect_status 0 "sort on a real drive with --yes" \
  "$simrun" --simulate="$sim" -- "$tool" sort 0123456789AB --blocks 512 --json --yes </dev/null
jq -e '.result == 1 and .blocks_tested == 512 and .device == "/dev/sg0"' "$work/out" >/dev/null ||
  fail "sort --yes under simrun: $(cat "$work/out")"

# TLC flash whose chunks could not be sent: refused before anything is
# erased. A folder of its own: the saved state would keep the old flash ID.
mkdir "$work/tlc"
tlc_id=ECD7187654$(printf '00%.0s' {1..59})
jq --arg id "$tlc_id" '(.. | objects | select(has("nand")) | .nand.flash_ids) = {"0": $id}' \
  "$sim/scenario.json" >"$work/tlc/scenario.json"
expect_status 1 "sort of TLC flash with 0 sectors per page" \
  "$tool" --simulate="$work/tlc" sort /dev/sg0 --blocks 512 --spp 0
expect_output "TLC flash" "TLC sorting, ECC limit 0x20 (TLC 0x30)"
grep -qF "osprey: cannot sort /dev/sg0: sorting refused: sectors per page give no chunk to write" "$work/err" ||
  fail "refused TLC sort: $(cat "$work/err")"
expect_status 0 "scan after the refusal" "$tool" --simulate="$work/tlc" scan /dev/sg0 --blocks 512 --json
jq -e '.chips[0].bad == [5, 77]' "$work/out" >/dev/null || fail "the refusal changed the flash"

finish "osprey_tool_sort"
