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

expect_status 0 "inquiry as JSON" "$tool" --simulate inquiry /dev/sg0 --json
jq -e '.vendor == "QRT" and .product == "Flash Disk" and .revision == "1.00" and .own_mark == "VU3A"
       and (.inquiry | length) == 256' "$work/out" >/dev/null || fail "inquiry --json: $(cat "$work/out")"

expect_status 0 "capacity of the block node" "$tool" --simulate capacity /dev/sdb
expect_output "capacity" "Last block:   16777215 (0x00FFFFFF)"
expect_output "capacity" "Block length: 512"
expect_output "capacity" "Size:         8589934592 bytes (8192.0 MiB)"
expect_status 0 "capacity as JSON" "$tool" --simulate capacity /dev/sdb --json
jq -e '.last_block == 16777215 and .block_length == 512 and .bytes == 8589934592' "$work/out" \
  >/dev/null || fail "capacity --json: $(cat "$work/out")"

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
[ ! -e "$work/past" ] && [ -z "$(find "$work" -name '*past*')" ] || fail "a failed read left a file"
echo keep >"$work/kept"
expect_status 1 "failed read over an existing file" "$tool" --simulate read /dev/sg0 16777215 1024 --out "$work/kept"
[ "$(cat "$work/kept")" == keep ] || fail "a failed read replaced an existing file"

# Where --out points decides how it is written: a FIFO is written in place,
# "-" is standard output, a link at the name is refused and one planted where
# a temporary file might go is never followed.
head -c 1024 "$work/pattern" >"$work/first-kib"
mkfifo "$work/fifo"
timeout 20 cat "$work/fifo" >"$work/from-fifo" &
reader=$!
expect_status 0 "read onto a FIFO" "$tool" --simulate="$sim" read /dev/sg0 100 1024 --out "$work/fifo"
wait "$reader"
[ -p "$work/fifo" ] || fail "the FIFO was replaced"
cmp -s "$work/first-kib" "$work/from-fifo" || fail "read onto a FIFO gave other bytes"

expect_status 0 "read onto standard output" "$tool" --simulate="$sim" read /dev/sg0 100 1024 --out -
cmp -s "$work/first-kib" "$work/out" || fail "read onto standard output gave other bytes"
grep -q "into standard output" "$work/err" || fail "no summary on standard error: $(cat "$work/err")"

# A character device is written in place, never replaced; a write it
# refuses is a failure with its reason.
expect_status 0 "read onto /dev/null" "$tool" --simulate="$sim" read /dev/sg0 100 1024 --out /dev/null
grep -qxF "Read 1024 bytes from block 100 into /dev/null" "$work/out" || fail "read onto /dev/null: $(cat "$work/err")"
[ -c /dev/null ] || fail "/dev/null is no longer a character device"
if [ -c /dev/full ]; then
  expect_status 1 "read onto /dev/full" "$tool" --simulate="$sim" read /dev/sg0 100 1024 --out /dev/full
  grep -qF "cannot write /dev/full: No space left on device" "$work/err" ||
    fail "read onto /dev/full: $(cat "$work/err")"
fi

echo victim >"$work/victim"
ln -s "$work/victim" "$work/link"
expect_status 1 "read onto a symbolic link" "$tool" --simulate="$sim" read /dev/sg0 100 1024 --out "$work/link"
grep -q "symbolic link" "$work/err" || fail "no reason for refusing the link: $(cat "$work/err")"
[ -L "$work/link" ] && [ "$(cat "$work/victim")" == victim ] || fail "the link or its target changed"

ln -s "$work/victim" "$work/planted.part"
ln -s "$work/victim" "$work/.planted.part"
expect_status 0 "read beside planted links" "$tool" --simulate="$sim" read /dev/sg0 100 1024 --out "$work/planted"
[ "$(cat "$work/victim")" == victim ] || fail "a planted link was followed"
[ -f "$work/planted" ] && [ ! -L "$work/planted" ] || fail "the output is not a regular file"
cmp -s "$work/first-kib" "$work/planted" || fail "read beside planted links gave other bytes"
[ -z "$(find "$work" -name '.planted.*.part')" ] || fail "a temporary file was left"

expect_status 1 "inquiry of a node that is not there" "$tool" --simulate inquiry /dev/sg7
grep -q "cannot open /dev/sg7" "$work/err" || fail "no open error: $(cat "$work/err")"
expect_status 2 "read of part of a block" "$tool" --simulate read /dev/sg0 0 100 --out "$work/x"
expect_status 2 "read without --out" "$tool" --simulate read /dev/sg0 0 512
expect_status 2 "read of a bad block number" "$tool" --simulate read /dev/sg0 twelve 512 --out "$work/x"

# A command without its arguments tells its own usage; --help tells what
# the exit statuses mean.
for command in inquiry capacity read lunconfig flash-id bridge dismount eject refresh; do
  expect_status 2 "$command without arguments" "$tool" "$command"
  grep -q "^osprey: usage: osprey $command " "$work/err" ||
    fail "$command: no usage line of its own: $(cat "$work/err")"
done
expect_status 2 "disks with a stray argument" "$tool" disks now
grep -q "^osprey: usage: osprey disks" "$work/err" || fail "disks: no usage line: $(cat "$work/err")"
# An option a command does not take is a wrong command line, not ignored.
while read -r option words; do
  command=${words%% *}
  # shellcheck disable=SC2086 # the command's words
  expect_status 2 "$words" "$tool" --simulate $words
  grep -qF "osprey: $command does not take $option; usage: osprey $command" "$work/err" ||
    fail "$words: $(cat "$work/err")"
done <<CASES
--json read /dev/sg0 0 512 --out - --json
--watch disks --watch
--watch scan /dev/sg0 --watch
--out ports --out=$work/ports
--out find-system-blocks /dev/sg0 --out $work/found
--yes inquiry /dev/sg0 --yes
--yes tables /dev/sg0 --yes
CASES
[ ! -e "$work/found" ] && [ ! -e "$work/ports" ] || fail "a refused --out was written"
expect_status 0 "help" "$tool" --help
grep -q "^Exit status:" "$work/out" && grep -q "^  3  the component library" "$work/out" ||
  fail "--help lists no exit statuses: $(cat "$work/out")"

# Each command's help, by "help COMMAND" or "COMMAND --help", names every
# option the completion offers for it.
"$tool" help --completion >"$work/table" || fail "no completion table"
while IFS=$'\t' read -r kind command _; do
  [ "$kind" = command ] || continue
  expect_status 0 "help $command" "$tool" help "$command"
  cp "$work/out" "$work/help"
  [[ $(head -1 "$work/help") == "Usage: osprey $command"* ]] ||
    fail "help $command: no usage line: $(head -3 "$work/help")"
  expect_status 0 "$command --help" "$tool" "$command" --help
  cmp -s "$work/out" "$work/help" || fail "$command --help differs from help $command"
  awk -F'\t' -v c="$command" '$1 == "option" && ($2 == c || $2 == "-") { print $3 }' "$work/table" |
    while read -r option; do
      grep -qE "^  $option( |\[|$)" "$work/help" || fail "help $command lacks $option"
    done
done <"$work/table"
[ "$(grep -c '^command' "$work/table")" -eq 25 ] || fail "not 25 commands: $(cat "$work/table")"
expect_status 0 "help scan" "$tool" help scan
expect_output "help scan" "Usage: osprey scan DEVICE [OPTIONS]"
grep -qF -- "--blocks N            blocks per chip, a multiple of 512 (default 1024)" "$work/out" ||
  fail "help scan: $(cat "$work/out")"
expect_status 2 "help of no such command" "$tool" help frobnicate

# --simulate=DIR makes DIR, but not its parents.
expect_status 1 "a simulation folder whose parent is missing" "$tool" --simulate="$work/nope/dir" disks
grep -qF "parent folder does not exist" "$work/err" || fail "--simulate=nope/dir: $(cat "$work/err")"
expect_status 1 "the same with --json" "$tool" --simulate="$work/nope/dir" disks --json
jq -e '.ok == false and (.error | contains("parent folder does not exist"))' "$work/out" >/dev/null ||
  fail "--simulate=nope/dir --json: $(cat "$work/out")"
expect_status 2 "an unknown option with --json" "$tool" disks --frobnicate --json
jq -e '.exit_status == 2 and .error == "unknown option --frobnicate (see osprey --help)"' \
  "$work/out" >/dev/null || fail "unknown option --json: $(cat "$work/out")"
[ ! -e "$work/nope" ] || fail "--simulate made the missing parent"
expect_status 0 "a new simulation folder" "$tool" --simulate="$work/new" disks
[ -f "$work/new/scenario.json" ] || fail "--simulate made no folder"

finish "tool disk commands"
