#!/usr/bin/env bash
# The osprey tool's disk table and device record commands against the
# simulated machine, with a registry file of their own.
# Usage: tool_disk_table_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"
export QRT_REGISTRY=$work/registry.db
drive='\\?\usbstor#disk&ven_qrt&prod_flash_disk&rev_1.00#0123456789ab&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}'

expect_status 0 "disks in process" "$tool" --simulate disks
expect_output "disks" "Index Present Ready Own Letters Capacity  Generic   Block     Port      Serial           Name"
expect_output "disks" "0     1       1     1   E       8.0GiB    /dev/sg0  /dev/sdb  2-1.2     0123456789AB     $drive"
[ "$(awk 'NR == 2 { print NF }' "$work/out")" -eq 11 ] || fail "disks: a row is not eleven words"

expect_status 0 "disks as JSON" "$tool" --simulate disks --json
jq -e --arg name "$drive" '.not_shown == 0 and (.disks | length) == 1 and (.disks[0] | .index == 0
       and .present and .ready and .own and .letters == "E" and .capacity_bytes == 8589934592
       and .generic_node == "/dev/sg0" and .block_node == "/dev/sdb" and .port == "2-1.2"
       and .serial == "0123456789AB" and .name == $name)' "$work/out" >/dev/null ||
  fail "disks --json: $(cat "$work/out")"

# 34 disks: the scan shows 32, and a last line tells of the other two.
many=$work/many
mkdir -p "$many"
{
  echo '{"format": 1, "host_controllers": [], "scsi_disks": ['
  for i in $(seq 0 33); do
    [ "$i" -gt 0 ] && echo ,
    name=sd$(printf "\\$(printf %03o $((97 + i / 26)))\\$(printf %03o $((97 + i % 26)))")
    printf '{"generic_node": "sg%d", "block_node": "%s", "host": %d}' "$i" "$name" "$i"
  done
  echo ']}'
} >"$many/scenario.json"
expect_status 0 "disks of a machine with 34" "$tool" --simulate="$many" disks
expect_output "34 disks" "2 more disks are present but not shown: a scan lists at most 32."
[ "$(grep -cF '\\?\scsi#' "$work/out")" -eq 32 ] || fail "34 disks: not 32 rows: $(cat "$work/out")"
expect_status 0 "34 disks as JSON" "$tool" --simulate="$many" disks --json
jq -e '.not_shown == 2 and (.disks | length) == 32' "$work/out" >/dev/null ||
  fail "34 disks --json: $(cat "$work/out")"

# The shipped Linux code over the simulated sysfs finds the same drive.
expect_status 0 "disks under simrun" "$simrun" --simulate="$sim" -- "$tool" disks
grep -qF -- "1       1     1   " "$work/out" && grep -qF -- "$drive" "$work/out" &&
  grep -qF -- "/dev/sg0  /dev/sdb  2-1.2     0123456789AB" "$work/out" ||
  fail "disks under simrun: $(cat "$work/out")"

expect_status 0 "dismount by letter" "$tool" --simulate="$sim" dismount E:
expect_output "dismount" "Dismounted the volume of E:."
expect_status 0 "refresh by index" "$tool" --simulate="$sim" refresh 0
expect_status 0 "refresh by serial, as a device is named" "$tool" --simulate="$sim" refresh 0123456789ab
expect_status 0 "refresh by node" "$tool" --simulate="$sim" refresh /dev/sdb
expect_status 0 "eject by name" "$tool" --simulate="$sim" eject "$drive"
expect_output "eject" "Ejected $drive; it can be unplugged."
expect_status 1 "a disk that is not there" "$tool" --simulate dismount Q
grep -qF "no disk Q" "$work/err" || fail "unknown disk: $(cat "$work/err")"

expect_status 0 "delete-record of a device never seen" "$tool" delete-record 1209 0x0001
expect_output "delete-record" "Key not found."
expect_output "delete-record" "The record of 1209:0001 is gone."
expect_status 2 "delete-record without a product id" "$tool" delete-record 1209
expect_status 2 "delete-record with a bad id" "$tool" delete-record 1209 12345

expect_status 0 "ignore-serial" "$tool" ignore-serial 1209 0001
expect_status 0 "reg query of usbflags" "$tool" reg query 'HKLM\SYSTEM\CurrentControlSet\Control\usbflags'
expect_output "usbflags" "    IgnoreHWSerNum12090001    REG_BINARY    01"

finish tool_disk_table_test
