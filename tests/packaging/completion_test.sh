#!/usr/bin/env bash
# What bash completion offers for osprey and kestrel-cli at a few points of a
# command line. Usage: completion_test.sh COMPLETION_DIR PROGRAM_DIR
set -uo pipefail
completions=$1
export PATH=$2:$PATH
. /usr/share/bash-completion/bash_completion
. "$completions/osprey"
. "$completions/kestrel-cli"
compopt() { :; }  # only works inside a real completion
_osprey_device_nodes() { echo /dev/sg0; }  # the machine has none
status=0

# Prints the offers for LINE, completing its last word ("" for a new word).
offers() {
  local line=$1
  # bash breaks words at "=" too
  read -ra COMP_WORDS <<<"${line//=/ = }"
  [[ $line == *' ' ]] && COMP_WORDS+=('')
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  local function
  function=$(complete -p "${COMP_WORDS[0]}" | sed 's/.*-F \([^ ]*\) .*/\1/')
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' '
}

check() {  # LINE EXPECTED...: the offers contain every EXPECTED word
  local line=$1 got
  shift
  got=" $(offers "$line")"
  for word in "$@"; do
    [[ $got == *" $word "* ]] || {
      echo "FAIL: '$line' offers:$got (missing $word)"
      status=1
    }
  done
}

check "osprey " register unregister reg info inquiry disks
check "osprey dis" disks dismount
check "osprey --" --simulate --help --version
check "osprey " ports hubs scan tables build-tables help
check "osprey help s" scan sort station
check "osprey disks --" --json --simulate --help
check "osprey scan /dev/sg0 --" --config --record --map --blocks --pages --json
check "osprey ports --" --watch
check "osprey read /dev/sg0 0 512 --" --out --simulate
check "osprey read /dev/sg0 0 512 --out /tm" /tmp
check "osprey sort /dev/sg0 --" --yes --kind --blocks
check "osprey build-tables /dev/sg0 --" --yes --json
check "osprey --simulate=/tmp inquiry " /dev/sg0
check "osprey scan --blocks 512 " /dev/sg0
check "osprey build-tables /dev/sg0 " ce= ch= ppb= bit-errors=
check "osprey tables /dev/sg0 blocks=2048 b" blocks= bit-errors=
check "osprey reg " query delete
check "osprey reg query HKEY_C" 'HKEY_CLASSES_ROOT\' 'HKEY_CURRENT_USER\'
check "osprey bridge /dev/sg0 " suspend timer
check "osprey bridge /dev/sg0 suspend " on off
check "osprey " sort find-system-blocks
check "osprey sort /dev/sg0 --kind " mlc tlc
check "osprey find-system-blocks /dev/sg0 --" --pairs --mark-bad --blocks
check "osprey " station doctor
check "osprey doctor --" --reports --listen --json
check "osprey station --" --recipe --reports --listen --again --settle
check "osprey station --reports /tm" /tmp
check "kestrel-cli " detect update backup seal
check "kestrel-cli --" --simulate --image --trace --help --version
check "kestrel-cli update --" --flash-type --backup --force --json
check "kestrel-cli backup --" --output --json
check "kestrel-cli seal --output /tm" /tmp
check "kestrel-cli update --backup /tm" /tmp
check "kestrel-cli update --flash-type " 0 3 SST ATMEL 'MXIC\ 25L512E'
check "kestrel-cli --simulate=/tm" /tmp

for line in "osprey scan /dev/sg0 --" "osprey sort /dev/sg0 --" "osprey find-system-blocks /dev/sg0 --"; do
  repeated=$(offers "$line" | tr ' ' '\n' | sed '/^$/d' | sort | uniq -d)
  [[ -z $repeated ]] || { echo "FAIL: '$line' offers twice: $repeated"; status=1; }
done
for line in "osprey tables /dev/sg0 --" "osprey inquiry /dev/sg0 --" "osprey --"; do
  [[ $(offers "$line") != *--yes* ]] || { echo "FAIL: '$line' offers --yes"; status=1; }
done
[[ $(offers "osprey disks x") == " " || -z $(offers "osprey disks x") ]] ||
  { echo "FAIL: disks takes no argument"; status=1; }
[[ $(offers "osprey disks --") != *--record* ]] ||
  { echo "FAIL: scan's options offered to disks"; status=1; }
[[ $(offers "osprey scan /dev/sg0 --") != *--out* && $(offers "osprey scan /dev/sg0 --") != *--watch* ]] ||
  { echo "FAIL: --out or --watch offered to scan, which does not take them"; status=1; }
[ $status -eq 0 ] && echo "completion offers what was expected"
exit $status
