#!/usr/bin/env bash
# The osprey tool's bad block scan against the default simulated flash drive:
# in process, and with the shipped SG_IO code under simrun, which must give
# the same map.
# Usage: tool_scan_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"

expect_status 0 "flash-id base type" "$tool" --simulate flash-id /dev/sg0
expect_output "flash-id" "base type 0x1022 (maker 0xEC, one die, MLC, 2 planes)"

expect_status 0 "scan with a map" "$tool" --simulate scan /dev/sg0 --map "$work/map.png"
expect_output "scan" "1 CE x 2 CH, 1024 blocks of 64 pages per chip"
expect_output "scan" "Chip 0 (CE 0, CH 0): 3 bad blocks"
expect_output "scan" "Chip 1 (CE 0, CH 1): 3 bad blocks"
[ "$(head -c 8 "$work/map.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "the map is not a PNG"

# "-" is standard output, with the report on standard error; a map that
# cannot be written fails with the reason before the drive is scanned.
cd "$work" || exit 1
expect_status 0 "scan with the map on standard output" "$tool" --simulate scan /dev/sg0 --map -
[ "$(head -c 8 "$work/out" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
  fail "standard output holds no PNG"
grep -qxF "Chip 0 (CE 0, CH 0): 3 bad blocks" "$work/err" || fail "no report on standard error: $(cat "$work/err")"
[ ! -e "$work/-" ] || fail "the map went to a file named -"
while read -r map reason; do
  expect_status 1 "scan with the map at $map" "$tool" --simulate scan /dev/sg0 --map "$map"
  grep -qF "$reason" "$work/err" || fail "--map $map: no reason: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "--map $map: scanned all the same: $(cat "$work/out")"
done <<CASES
$work/missing/map.png No such file or directory
$work is not a regular file
CASES
expect_status 2 "--map where it has no use" "$tool" --simulate tables /dev/sg0 --map "$work/t.png"

expect_status 0 "scan in process" "$tool" --simulate="$sim" scan /dev/sg0 --json
cp "$work/out" "$work/in_process.json"
jq -e '.chips[0].bad == [5, 77, 600] and .chips[1].bad_blocks == 3 and .format_version == 1
  and .device == "/dev/sg0" and .base_type == "0x1022"' "$work/in_process.json" >/dev/null ||
  fail "scan --json: $(cat "$work/out")"
# The drive named by its USB port: the shipped sysfs code finds its node.
expect_status 0 "scan under simrun" "$simrun" --simulate="$sim" -- "$tool" scan 2-1.2 --json
cmp -s "$work/out" "$work/in_process.json" ||
  fail "simrun's map differs: $(cat "$work/out") versus $(cat "$work/in_process.json")"

mkdir "$work/dumps"
QRT_DUMP_DIR="$work/dumps" expect_status 0 "scan with the record" \
  "$tool" --simulate scan /dev/sg0 --record --config 0x10
grep -qxF "ChipAddress: 0x00000000, Bad Block Count: 3" "$work/dumps/BadBlockRec.txt" ||
  fail "record file: $(cat "$work/dumps/BadBlockRec.txt")"
grep -qxF "System Block RowAddress: 0x00000040" "$work/dumps/BadBlockRec.txt" ||
  fail "record file lacks the system block"

# A record that cannot be written fails the scan, naming the cause; a FIFO at
# the record's name is never waited on.
touch "$work/regular"
ln -s "$work/nothing" "$work/dangling"
mkdir "$work/fifo" && mkfifo "$work/fifo/BadBlockRec.txt"
while IFS='|' read -r folder cause; do
  QRT_DUMP_DIR=$folder expect_status 1 "record in $folder" \
    timeout 20 "$tool" --simulate scan /dev/sg0 --record
  grep -qF -- "$cause" "$work/err" || fail "record in $folder: $(cat "$work/err")"
  ! grep -q "^Record:" "$work/out" || fail "record in $folder: claimed $(grep "^Record:" "$work/out")"
done <<EOF
$work/regular|no folder for the records: $work/regular: not a directory
$work/dangling|no folder for the records: $work/dangling: no such file or directory
/dev/null|no folder for the records: /dev/null: not a directory
$work/fifo|$work/fifo/BadBlockRec.txt is a FIFO, which is never replaced
EOF

# A failure with --json still leaves one object on standard output.
expect_status 1 "scan of a port with no drive" "$tool" --simulate scan 2-1.4 --json
jq -e '.ok == false and .exit_status == 1 and .format_version == 1
  and (.error | startswith("no disk with the serial number or USB port 2-1.4"))' "$work/out" \
  >/dev/null || fail "scan --json of no drive: $(cat "$work/out")"
expect_status 2 "--map - with --json" "$tool" --simulate scan /dev/sg0 --map - --json
jq -e '.exit_status == 2 and (.error | contains("--map - and --json"))' "$work/out" >/dev/null ||
  fail "usage error as JSON: $(cat "$work/out")"
expect_status 2 "scan with a bad config" "$tool" --simulate scan /dev/sg0 --config 256
expect_status 2 "scan with blocks not a multiple of 512" "$tool" --simulate scan /dev/sg0 --blocks 1000

finish "osprey_tool_scan"
