#!/usr/bin/env bash
# osprey find-system-blocks against the simulated drive: the blocks found
# and tested, a block failing its stress test, --json, the map, and the
# failures.
# Usage: tool_system_blocks_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"

expect_status 0 "search" "$tool" --simulate find-system-blocks /dev/sg0 --map "$work/map.png"
expect_output "search" "Search: production mode 0, pair count 1, area of 64 blocks"
expect_output "search" "Chip 0 (CE 0, CH 0): 2 blocks tested"
expect_output "search" "System blocks found: 2"
expect_output "search" "  1: CE 0, CH 0, block 1 (row 0x00000040)"
grep -qxF "search: 2/2 blocks found (100%), in 0:00" "$work/err" ||
  fail "no progress lines on standard error: $(cat "$work/err")"
[ "$(head -c 8 "$work/map.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "the map is not a PNG"

# Block 2 reads back 9 bit errors per KiB, over the limit of 8: the pair
# search goes on with block 3, passes the pair of factory-bad block 5 and
# takes block 6 for the fourth entry.
"$tool" --simulate="$sim" flash-id /dev/sg0 >/dev/null || fail "no simulation folder"
jq '(.. | objects | select(has("nand")) | .nand.error_counts) = {"0x80": 9}' "$sim/scenario.json" \
  >"$work/scenario.json" && mv "$work/scenario.json" "$sim/scenario.json"
expect_status 0 "search for two pairs" \
  "$tool" --simulate="$sim" find-system-blocks /dev/sg0 --pairs 2 --json
jq -e '.result == 1 and .result_flags == 0 and .production_mode == 0 and .pairs == 2
  and .blocks_tested == 5 and .chips[0].blocks_tested == 5 and .chips[1].blocks_tested == 0
  and ([.system_blocks[].block] == [0, 1, 3, 6])
  and .system_blocks[2] == {"ce": 0, "ch": 0, "block": 3, "row": "0x000000C0"}' \
  "$work/out" >/dev/null || fail "two pairs --json: $(cat "$work/out")"
[ ! -s "$work/err" ] || fail "--json showed progress: $(cat "$work/err")"

# An empty search area in one-plane mode: nothing good, nothing bad to try.
expect_status 1 "search of an empty area" \
  "$tool" --simulate find-system-blocks /dev/sg0 --mode 16 --search-blocks 0
expect_output "empty area" "Result flags: 0x2"
grep -qF "too few good blocks in the search area" "$work/err" || fail "empty area: $(cat "$work/err")"

# The block map dump's name taken by a FIFO: refused before any block is
# tested, never waited on.
mkdir "$work/dumps" && mkfifo "$work/dumps/BlockMap_00.txt"
QRT_DUMP_DIR="$work/dumps" expect_status 1 "search with a FIFO for the dump" \
  timeout 20 "$tool" --simulate find-system-blocks /dev/sg0 --record
grep -qF "cannot search /dev/sg0: the record cannot be written: $work/dumps/BlockMap_00.txt is a FIFO" \
  "$work/err" || fail "search with a FIFO for the dump: $(cat "$work/err")"

expect_status 2 "search in sorting mode" "$tool" --simulate find-system-blocks /dev/sg0 --mode 8
grep -qF "production mode 8 sorts the flash: use osprey sort" "$work/err" ||
  fail "mode 8: $(cat "$work/err")"
expect_status 2 "search with an unknown option" "$tool" --simulate find-system-blocks /dev/sg0 --pair 2

finish "osprey_tool_system_blocks"
