#!/usr/bin/env bash
# The osprey tool's controller and bridge commands against the simulated
# flash drive: in process with --simulate, and with the shipped SG_IO code
# under simrun, on one simulation folder so that a change made by one run is
# what the next one shows.
# Usage: tool_methods_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"

expect_status 0 "lunconfig" "$tool" --simulate lunconfig /dev/sg0
expect_output "lunconfig" "LUN configuration of /dev/sg0 (48 bytes):"
expect_output "lunconfig" "0020: 60 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
[ "$(wc -l <"$work/out")" -eq 4 ] || fail "lunconfig prints 48 bytes in three lines: $(cat "$work/out")"

expect_status 0 "flash-id of chip 0" "$tool" --simulate flash-id /dev/sg0
expect_output "flash-id" "Flash ID of chip 0: EC D7 14 76 54 00"
expect_status 0 "flash-id under simrun" "$simrun" --simulate="$sim" -- "$tool" flash-id /dev/sg0 0x1
expect_output "flash-id under simrun" "Flash ID of chip 1: EC D7 14 76 54 00"

expect_status 0 "bridge as shipped" "$tool" --simulate="$sim" bridge /dev/sg0
expect_output "bridge" "Suspend:  on"
expect_output "bridge" "Timer:    600"
expect_output "bridge" "Checksum: valid"

# Changed in process, seen under simrun, changed there, seen in process.
expect_status 0 "timer in process" "$tool" --simulate="$sim" bridge /dev/sg0 timer 300
expect_output "timer" "Timer:    300"
expect_status 0 "bridge under simrun" "$simrun" --simulate="$sim" -- "$tool" bridge /dev/sg0
expect_output "bridge under simrun" "Timer:    300"
expect_output "bridge under simrun" "Checksum: valid"
expect_status 0 "suspend off under simrun" \
  "$simrun" --simulate="$sim" -- "$tool" bridge /dev/sg0 suspend off
expect_output "suspend off" "Suspend:  off"
expect_status 0 "bridge after both changes" "$tool" --simulate="$sim" bridge /dev/sg0
expect_output "bridge after both changes" "Suspend:  off"
expect_output "bridge after both changes" "Timer:    300"
expect_output "bridge after both changes" "Checksum: valid"

expect_status 2 "timer beyond 16 bits" "$tool" --simulate bridge /dev/sg0 timer 65536
expect_status 2 "suspend without on or off" "$tool" --simulate bridge /dev/sg0 suspend maybe
# The same answers for scripts.
expect_status 0 "lunconfig as JSON" "$tool" --simulate lunconfig /dev/sg0 --json
jq -e '.device == "/dev/sg0" and (.lun_config | length) == 96 and (.lun_config[64:66] == "60")' \
  "$work/out" >/dev/null || fail "lunconfig --json: $(cat "$work/out")"
expect_status 0 "flash-id as JSON" "$tool" --simulate flash-id /dev/sg0 1 --json
jq -e '.chip == 1 and .id == "ECD714765400" and (.bytes | length) == 128' "$work/out" >/dev/null ||
  fail "flash-id --json: $(cat "$work/out")"
expect_status 0 "bridge as JSON" "$tool" --simulate="$sim" bridge /dev/sg0 --json
jq -e '.suspend == false and .timer == 300 and .checksum_valid' "$work/out" >/dev/null ||
  fail "bridge --json: $(cat "$work/out")"

expect_status 2 "chip select beyond 255" "$tool" --simulate flash-id /dev/sg0 256
expect_status 1 "flash-id of a chip select with no chip" "$tool" --simulate flash-id /dev/sg0 255
grep -qF "osprey: no chip answered on chip select 255 of /dev/sg0" "$work/err" ||
  fail "flash-id of no chip: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "flash-id of no chip showed an ID: $(cat "$work/out")"
expect_status 1 "lunconfig of a node that is not there" "$tool" --simulate lunconfig /dev/sg7
grep -q "cannot open /dev/sg7" "$work/err" || fail "no open error: $(cat "$work/err")"

# A failing method's message gives the component's reason: the request and
# its sense. faulty FAULTS: /dev/sg0 of a copy of the simulation answers
# CHECK CONDITION (hardware error) to the requests FAULTS names.
faulty() {
  rm -rf "$work/faulty"
  cp -r "$sim" "$work/faulty"
  python3 - "$work/faulty/scenario.json" "$1" <<'PY'
import json, sys
path, faults = sys.argv[1], json.loads(sys.argv[2])
scenario = json.load(open(path))
def walk(devices):
    for device in devices:
        if device.get("scsi", {}).get("generic_node") == "sg0":
            device["line"] = {"faults": faults}
        walk(device.get("devices", []))
for controller in scenario["host_controllers"]:
    for hub in controller["root_hubs"]:
        walk(hub["devices"])
json.dump(scenario, open(path, "w"))
PY
}
# Lines "ARGUMENTS|MESSAGE" on standard input: each run fails with that message.
expect_failures() {
  while IFS='|' read -r arguments message; do
    # shellcheck disable=SC2086
    expect_status 1 "$arguments failing" "$tool" --simulate="$work/faulty" $arguments
    grep -qxF "osprey: $message" "$work/err" || fail "$arguments failing: $(cat "$work/err")"
  done
}
sense="failed: HARDWARE ERROR 04/44/00"
faulty '[{"fault": "check_condition", "command": "flash_id"},
         {"fault": "check_condition", "command": "lun_config"}]'
expect_failures <<END
flash-id /dev/sg0 1|/dev/sg0 does not answer the flash ID read for chip 1: ReadFlashID: flash ID read $sense
lunconfig /dev/sg0|/dev/sg0 does not answer the LUN configuration read: ReadWriteLUNCONFIG: LUN configure $sense
END
faulty '[{"fault": "check_condition", "command": "any", "count": 1000}]'
expect_failures <<END
inquiry /dev/sg0|/dev/sg0 does not answer INQUIRY: ReadInquery: INQUIRY $sense
capacity /dev/sg0|/dev/sg0 does not answer READ CAPACITY: ReadCapacity: READ CAPACITY $sense
read /dev/sg0 8 1024 --out $work/read|reading 1024 bytes at block 8 failed: ReadDisk: READ(10) $sense
bridge /dev/sg0|/dev/sg0 does not answer the bridge configuration read: GetPMInfo_USD: bridge power setting $sense
bridge /dev/sg0 suspend on|the bridge of /dev/sg0 did not take the new suspend: EnableDisableSuspned_USD: bridge access $sense; run 'osprey bridge /dev/sg0' to see the settings it holds
END

finish "tool controller and bridge commands"
