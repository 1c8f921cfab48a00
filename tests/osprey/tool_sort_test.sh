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

expect_status 2 "sort --kind tlc of MLC flash" "$tool" --simulate="$sim" sort /dev/sg0 --blocks 512 --kind tlc
grep -qF "the flash ID says MLC flash: --kind tlc does not fit it" "$work/err" ||
  fail "--kind tlc: $(cat "$work/err")"
expect_status 2 "sort with an ECC limit above 255" "$tool" --simulate="$sim" sort /dev/sg0 --ecc-limit 256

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
