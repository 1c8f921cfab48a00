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
check "osprey --" --simulate --out --help --version
check "osprey " ports hubs scan tables build-tables
check "osprey --" --json --watch
check "osprey scan /dev/sg0 --" --config --record --map --blocks --pages --json
check "osprey ports --" --watch
check "osprey read /dev/sg0 0 512 --" --out --simulate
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
check "kestrel-cli update --" --flash-type --force
check "kestrel-cli update --flash-type " 0 3 SST ATMEL 'MXIC\ 25L512E'
check "kestrel-cli --simulate=/tm" /tmp

[[ $(offers "osprey disks x") == " " || -z $(offers "osprey disks x") ]] ||
  { echo "FAIL: disks takes no argument"; status=1; }
[[ $(offers "osprey disks --") != *--record* ]] ||
  { echo "FAIL: scan's options offered to disks"; status=1; }
[[ $(offers "osprey scan /dev/sg0 --") != *--out* && $(offers "osprey scan /dev/sg0 --") != *--watch* ]] ||
  { echo "FAIL: --out or --watch offered to scan, which does not take them"; status=1; }
[ $status -eq 0 ] && echo "completion offers what was expected"
exit $status
