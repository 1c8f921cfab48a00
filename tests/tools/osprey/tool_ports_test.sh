#!/usr/bin/env bash
# osprey ports and hubs against the simulated machine, in process and under
# simrun (the Linux sysfs walk), with a stick that has no serial number.
# Usage: tool_ports_test.sh OSPREY_PROGRAM SIMRUN_PROGRAM
set -u
. "$(dirname "$0")/simulated_tool_setup.sh"
export QRT_REGISTRY=$work/registry.db
hub='\\.\usb#vid_2109&pid_0817#2-1#{f18a0e88-c30c-11d0-8815-00a0c906bed8}'

expect_status 0 "ports in process" "$tool" --simulate ports
expect_output "ports" '/:  \\?\usb#root_hub30#usb2#{f18a0e88-c30c-11d0-8815-00a0c906bed8}, 4 ports'
expect_output "ports" '    |__ Port 1: 2109:0817 hub, super speed, 4 ports'
expect_output "ports" '        |__ Port 2: 1209:0001, super speed  [disk 0, E:, 1209:0001, super speed, serial 0123456789AB]'
# Drive letters come from the machine: the simulator's scenario, Linux's own count.
sed 's/\[disk \([0-9]*\), [A-Z]:/[disk \1, L:/' "$work/out" >"$work/in_process"

expect_status 0 "ports under simrun" "$simrun" --simulate=1 -- "$tool" ports
sed 's/\[disk \([0-9]*\), [A-Z]:/[disk \1, L:/' "$work/out" >"$work/under_simrun"
cmp -s "$work/in_process" "$work/under_simrun" ||
  fail "the trees differ: $(diff "$work/in_process" "$work/under_simrun")"

# The sysfs tree has the port folders and links a kernel shows.
expect_status 0 "port links under simrun" "$simrun" --simulate=1 -- sh -c \
  'readlink /sys/bus/usb/devices/2-1.2/port /sys/bus/usb/devices/2-0:1.0/usb2-port1/peer'
expect_output "port link" "../2-1:1.0/2-1-port2"
expect_output "peer link" "../../../usb1/1-0:1.0/usb1-port1"

expect_status 0 "ports --json" "$tool" --simulate --json ports
grep -qF '"serial": "0123456789AB"' "$work/out" || fail "ports --json: $(cat "$work/out")"
grep -qF '"path": "\\\\.\\usb#vid_2109&pid_0817#2-1#' "$work/out" ||
  fail "ports --json names no hub: $(cat "$work/out")"

expect_status 0 "hubs" "$tool" --simulate hubs
expect_output "hubs" "2109:0817  $hub, super speed"
expect_output "hubs" "    port 2: mass storage, super speed"
expect_status 0 "hubs --json" "$tool" --simulate --json hubs
grep -qF '"port": 2' "$work/out" || fail "hubs --json: $(cat "$work/out")"

# A second stick without a serial number, with its own disk: the Linux walk
# finds it and matches it to that disk through its generated instance.
mkdir -p "$sim"
cat >"$sim/scenario.json" <<'JSON'
{"format": 1, "host_controllers": [{"pci_slot": "0000:00:14.0", "root_hubs": [
  {"bus": 1, "bcd_usb": "0x0200", "ports": 4, "devices": []},
  {"bus": 2, "bcd_usb": "0x0300", "ports": 4, "devices": [
    {"port": 1, "model": "hub", "vendor_id": "0x2109", "product_id": "0x0817", "bcd_usb": "0x0310",
     "device_class": "0x09", "speed": "super", "manufacturer": "QRT", "product": "USB Hub",
     "interfaces": [{"class": "0x09", "driver": "hub"}], "ports": 4, "devices": [
      {"port": 2, "model": "flash_drive", "vendor_id": "0x1209", "product_id": "0x0001",
       "bcd_usb": "0x0300", "speed": "super", "manufacturer": "QRT", "product": "Flash Disk",
       "serial": "0123456789AB",
       "interfaces": [{"class": "0x08", "subclass": "0x06", "protocol": "0x50", "driver": "usb-storage"}],
       "scsi": {"generic_node": "sg0", "block_node": "sdb", "host": 0, "vendor": "QRT",
                "product": "Flash Disk", "revision": "1.00", "volume": "E"}},
      {"port": 3, "model": "flash_drive", "vendor_id": "0x1209", "product_id": "0x0001",
       "bcd_usb": "0x0300", "speed": "super", "manufacturer": "QRT", "product": "Flash Disk",
       "interfaces": [{"class": "0x08", "subclass": "0x06", "protocol": "0x50", "driver": "usb-storage"}],
       "scsi": {"generic_node": "sg1", "block_node": "sdc", "host": 1, "vendor": "QRT",
                "product": "Flash Disk", "revision": "1.00", "volume": "F"}}]}]}]}]}
JSON
expect_status 0 "two sticks under simrun" "$simrun" --simulate="$sim" -- "$tool" --json ports
grep -qF '"serial": "0123456789AB"' "$work/out" || fail "stick with a serial: $(cat "$work/out")"
grep -qF '"serial": ""' "$work/out" || fail "stick without a serial: $(cat "$work/out")"
grep -qF '"disk_index": 1' "$work/out" || fail "second disk not matched: $(cat "$work/out")"
grep -qF '#7&' "$work/out" || fail "no generated instance in the disk name: $(cat "$work/out")"
expect_status 0 "two sticks in process" "$tool" --simulate="$sim" ports
grep -qF 'Port 3: 1209:0001, super speed  [disk 1, F:, 1209:0001, super speed, serial -]' "$work/out" ||
  fail "stick without a serial in process: $(cat "$work/out")"

# A misspelled key is named with the key it resembles; a node name that is a
# path is refused before simrun writes anything.
bad=$work/bad
mkdir -p "$bad"
sed 's/"speed": "super", "manufacturer": "QRT", "product": "USB Hub"/"speeed": "super", "manufacturer": "QRT", "product": "USB Hub"/' \
  "$sim/scenario.json" >"$bad/scenario.json"
expect_status 1 "a misspelled key" "$tool" --simulate="$bad" ports
grep -qF "unknown key host_controllers[0].root_hubs[1].devices[0].speeed; did you mean host_controllers[0].root_hubs[1].devices[0].speed?" "$work/err" ||
  fail "a misspelled key: $(cat "$work/err")"
echo kept >"$work/victim.txt"
sed 's#"generic_node": "sg1"#"generic_node": "../../victim.txt"#' "$sim/scenario.json" >"$bad/scenario.json"
expect_status 125 "a node name that is a path" "$simrun" --simulate="$bad" -- true
grep -qF 'generic_node: "../../victim.txt" is not a node name' "$work/err" ||
  fail "a node name that is a path: $(cat "$work/err")"
[ "$(cat "$work/victim.txt")" == kept ] || fail "simrun changed a file outside its folder"

# The watch starts, polls and ends cleanly on an interrupt.
"$tool" --simulate ports --watch >"$work/out" 2>"$work/err" &
watcher=$!
for _ in $(seq 50); do
  grep -q "watching 1 drive port" "$work/err" && break
  sleep 0.1
done
kill -INT "$watcher"
wait "$watcher" || fail "ports --watch: exit $?: $(cat "$work/err")"
[ -s "$work/out" ] && fail "ports --watch reported a change on a quiet machine: $(cat "$work/out")"

finish tool_ports_test
