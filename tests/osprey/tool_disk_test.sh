#!/usr/bin/env bash
# The osprey tool's disk commands against the simulated flash drive: in
# process with --simulate, and with the shipped SG_IO code under simrun, both
# on one simulation folder so that what one run writes the other reads.
# Usage: tool_disk_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"

expect_status 0 "inquiry in process" "$tool" --simulate inquiry /dev/sg0
expect_output "inquiry" "Vendor:   QRT"
expect_output "inquiry" "Product:  Flash Disk"
expect_output "inquiry" "Revision: 1.00"
expect_output "inquiry" "Own: VU3A"

expect_status 0 "capacity of the block node" "$tool" --simulate capacity /dev/sdb
expect_output "capacity" "Last block:   16777215 (0x00FFFFFF)"
expect_output "capacity" "Block length: 512"
expect_output "capacity" "Size:         8589934592 bytes (8192.0 MiB)"

expect_status 0 "inquiry under simrun" "$simrun" --simulate="$sim" -- "$tool" inquiry /dev/sg0
expect_output "inquiry under simrun" "Own: VU3A"

# 66 KiB from block 100, written by a tool nobody here wrote, read back by
# osprey in both ways: more than one command's worth, so two chunks.
head -c 67584 /dev/urandom >"$work/pattern"
expect_status 0 "sg_raw WRITE(10)" \
  "$simrun" --simulate="$sim" -- sg_raw -s 65536 -i "$work/pattern" /dev/sg0 2a 00 00 00 00 64 00 00 80 00
tail -c 2048 "$work/pattern" >"$work/tail"
expect_status 0 "sg_raw WRITE(10) of the tail" \
  "$simrun" --simulate="$sim" -- sg_raw -s 2048 -i "$work/tail" /dev/sg0 2a 00 00 00 00 e4 00 00 04 00
expect_status 0 "read in process" "$tool" --simulate="$sim" read /dev/sg0 100 67584 --out "$work/in-process"
cmp -s "$work/pattern" "$work/in-process" || fail "read in process gave other bytes"
expect_status 0 "read under simrun" "$simrun" --simulate="$sim" -- "$tool" read /dev/sg0 0x64 67584 --out="$work/simrun"
cmp -s "$work/pattern" "$work/simrun" || fail "read under simrun gave other bytes"

expect_status 1 "read past the last block" "$tool" --simulate read /dev/sg0 16777215 1024 --out "$work/past"
[ ! -e "$work/past" ] && [ ! -e "$work/past.part" ] || fail "a failed read left a file"
echo keep >"$work/kept"
expect_status 1 "failed read over an existing file" "$tool" --simulate read /dev/sg0 16777215 1024 --out "$work/kept"
[ "$(cat "$work/kept")" == keep ] || fail "a failed read replaced an existing file"

expect_status 1 "inquiry of a node that is not there" "$tool" --simulate inquiry /dev/sg7
grep -q "cannot open /dev/sg7" "$work/err" || fail "no open error: $(cat "$work/err")"
expect_status 2 "read of part of a block" "$tool" --simulate read /dev/sg0 0 100 --out "$work/x"
expect_status 2 "read without --out" "$tool" --simulate read /dev/sg0 0 512
expect_status 2 "read of a bad block number" "$tool" --simulate read /dev/sg0 twelve 512 --out "$work/x"

finish "tool disk commands"
