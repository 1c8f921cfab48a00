#!/usr/bin/env bash
# Runs udev's own rule engine (udevadm test) with 60-osprey.rules alone over a
# made-up sysfs, in a private mount namespace, and checks which nodes it gives
# the group osprey: the maker's drive's sg, disk and partition nodes and the
# PX720's USB node; not a foreign drive on the maker's hub, not the hub, not a
# controller one product number past the supported ones.
#   udev_rule_test.sh RULES_FILE
# Needs root (for the namespace) and udevadm; skips (77) without them.
set -euo pipefail
rule=$1
if [ "$(id -u)" -ne 0 ] || ! command -v udevadm >/dev/null || ! unshare -m true 2>/dev/null; then
  echo "SKIP: needs root, udevadm and mount namespaces"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sys=$work/sys
mkdir -p "$work/rules" "$sys/bus/usb" "$sys/class"
cp "$rule" "$work/rules/60-osprey.rules"
(grep -v "^osprey:" /etc/group; echo "osprey:x:64999:") >"$work/group"

hc=devices/pci0000:00/0000:00:14.0
usb_device() {  # PATH VENDOR PRODUCT CLASS
  mkdir -p "$sys/$1"
  echo "$2" >"$sys/$1/idVendor"
  echo "$3" >"$sys/$1/idProduct"
  echo "$4" >"$sys/$1/bDeviceClass"
  ln -s /sys/bus/usb "$sys/$1/subsystem"
  printf 'DEVTYPE=usb_device\nMAJOR=189\nMINOR=%d\nDEVNAME=bus/usb/%s\n' "$RANDOM" "$(basename "$1")" >"$sys/$1/uevent"
}
node() {  # PATH SUBSYSTEM MAJOR:MINOR NAME [DEVTYPE]
  mkdir -p "$sys/$1"
  ln -s "/sys/class/$2" "$sys/$1/subsystem"
  printf 'MAJOR=%s\nMINOR=%s\nDEVNAME=%s\n' "${3%:*}" "${3#*:}" "$4" >"$sys/$1/uevent"
  [ -z "${5:-}" ] || echo "DEVTYPE=$5" >>"$sys/$1/uevent"
}
drive() {  # USB_PATH HOST SG SD: a mass-storage drive's sg, disk and partition
  local scsi=$1/${1##*/}:1.0/host$2/target$2:0:0/$2:0:0:0
  node "$scsi/scsi_generic/$3" scsi_generic "21:$2" "$3"
  node "$scsi/block/$4" block "8:$((16 * $2))" "$4" disk
  node "$scsi/block/$4/${4}1" block "8:$((16 * $2 + 1))" "${4}1" partition
}

usb_device "$hc/usb2/2-1" 2109 0817 09                # the maker's hub
usb_device "$hc/usb2/2-1/2-1.2" 1209 0001 00          # the maker's drive on it
drive "$hc/usb2/2-1/2-1.2" 0 sg0 sdb
usb_device "$hc/usb2/2-1/2-1.3" 0781 5581 00          # another vendor's drive on it
drive "$hc/usb2/2-1/2-1.3" 1 sg1 sdc
usb_device "$hc/usb1/1-2" 2109 0102 00                # PX720
usb_device "$hc/usb1/1-3" 17ef 7212 00                # PX720, last identity
usb_device "$hc/usb1/1-4" 17ef 7213 00                # one past it
usb_device "$hc/usb1/1-5" 2109 0103 00                # one past the maker's PX720 ids

status=0
check() {  # PATH EXPECTED(yes|no)
  local out got=no
  out=$(unshare -m sh -c '
    for rules in /etc/udev/rules.d /lib/udev/rules.d /usr/lib/udev/rules.d; do
      [ ! -d "$rules" ] || mount -t tmpfs none "$rules" || exit 1
    done
    mount -t tmpfs none /run && mkdir -p /run/udev/rules.d && mount --bind "$1/rules" /run/udev/rules.d &&
    mount --bind "$1/sys" /sys && mount -t tmpfs none /dev && mount --bind "$1/group" /etc/group &&
    SYSTEMD_DEVICE_VERIFY_SYSFS=0 SYSTEMD_LOG_LEVEL=debug udevadm test --action=add "/sys/$2"' \
    _ "$work" "$1" 2>&1) || { echo "FAIL: udevadm test $1: $out"; status=1; return; }
  grep -q '60-osprey.rules:[0-9]* GROUP 64999' <<<"$out" && got=yes
  if [ "$got" != "$2" ]; then
    echo "FAIL: $1: group osprey given: $got, expected: $2"
    status=1
  fi
}

check "$hc/usb2/2-1/2-1.2/2-1.2:1.0/host0/target0:0:0/0:0:0:0/scsi_generic/sg0" yes
check "$hc/usb2/2-1/2-1.2/2-1.2:1.0/host0/target0:0:0/0:0:0:0/block/sdb" yes
check "$hc/usb2/2-1/2-1.2/2-1.2:1.0/host0/target0:0:0/0:0:0:0/block/sdb/sdb1" yes
check "$hc/usb2/2-1/2-1.3/2-1.3:1.0/host1/target1:0:0/1:0:0:0/scsi_generic/sg1" no
check "$hc/usb2/2-1/2-1.3/2-1.3:1.0/host1/target1:0:0/1:0:0:0/block/sdc" no
check "$hc/usb2/2-1" no
check "$hc/usb2/2-1/2-1.2" no
check "$hc/usb1/1-2" yes
check "$hc/usb1/1-3" yes
check "$hc/usb1/1-4" no
check "$hc/usb1/1-5" no
[ "$status" -eq 0 ] && echo "udev rule gives the group osprey exactly the expected nodes"
exit "$status"
