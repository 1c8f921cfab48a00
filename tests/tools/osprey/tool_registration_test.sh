#!/usr/bin/env bash
# Registration round trip with the real programs: osprey register, reg query,
# info, unregister, against a registry file in a temporary folder; and the
# updater's start, which creates the component's objects when it is registered.
# Usage: tool_registration_test.sh OSPREY_PROGRAM LIBOSPREY KESTREL_CLI
set -u
tool=$1
library=$(realpath "$2")
kestrel=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QRT_REGISTRY=$work/registry.db
unset QRT_TRACE
key='HKEY_CLASSES_ROOT\CLSID\{122C1792-EFF7-44CA-BD5B-CBD111FEACEF}'
. "$(dirname "$0")/tool_checks.sh"

expect_status 0 "register" "$tool" register "$library"
expected=$(printf '\n%s\n    (Default)    REG_SZ    QRT Base API Component\n\n%s\\InprocServer32\n    (Default)    REG_SZ    %s\n' \
  "$key" "$key" "$library")
actual=$("$tool" reg query "$key" /s)
[ "$actual" == "$expected" ] || fail "reg query after register:"$'\n'"$actual"$'\n'"expected:"$'\n'"$expected"

expect_status 0 "info after register" "$tool" info
grep -q "LinkTest      0x55 -> 0xAA, result 1" "$work/out" || fail "info: $(cat "$work/out")"
expect_status 0 "info as JSON" "$tool" info --json
jq -e '[.objects[].created] == [true, true] and .link_test.returned == 170
       and .link_test.result == 1 and (.class | startswith("{"))' "$work/out" >/dev/null ||
  fail "info --json: $(cat "$work/out")"

# The doctor names where the component is registered, and fails without it.
expect_status 0 "doctor after register" "$tool" --simulate doctor --json --listen 127.0.0.1:0
jq -e --arg library "$library" '.ok and ([.checks[] | select(.check == "registration")
       | .finding | contains($library)] == [true])' "$work/out" >/dev/null ||
  fail "doctor after register: $(cat "$work/out")"

kestrel_start() {  # the updater's start against the simulated machine, its trace in $work/trace
  rm -f "$work/trace"
  QRT_TRACE=$work/trace QRT_SIMULATE_CLOCK=virtual expect_status 0 "kestrel-cli $1" \
    "$kestrel" --simulate detect
  [ ! -s "$work/err" ] || fail "kestrel-cli $1 wrote to standard error: $(cat "$work/err")"
}
kestrel_start "with the component registered"
for line in "Entry CBaseAPI function" "Entry CBaseAPI2 function"; do
  grep -qF "$line" "$work/trace" || fail "kestrel-cli start did not create the objects: no $line"
done

expect_status 0 "unregister" "$tool" unregister "$library"
expect_status 1 "reg query after unregister" "$tool" reg query "$key" /s
expect_status 0 "second unregister" "$tool" unregister "$library"
expect_status 1 "info when not registered" "$tool" info
expect_status 1 "doctor when not registered" "$tool" --simulate doctor --listen 127.0.0.1:0
grep -q "^FAIL  registration .*osprey register" "$work/out" || fail "doctor when not registered: $(cat "$work/out")"
kestrel_start "without the component"
! grep -q "Entry CBaseAPI" "$work/trace" || fail "kestrel-cli created objects of an unregistered class"

# A name relative to the working folder is registered as the library's real path.
(cd "$(dirname "$library")" && "$tool" register "./$(basename "$library")" >/dev/null) ||
  fail "register by relative name"
actual=$("$tool" reg query "$key\\InprocServer32")
[[ "$actual" == *"REG_SZ    $library" ]] || fail "relative register wrote: $actual"
expect_status 0 "reg delete" "$tool" reg delete "$key" /f
expect_status 1 "reg query after reg delete" "$tool" reg query "$key"

# FIFOs are refused at once, never waited on by the loader: given to
# register or unregister, or put in the place of a registered library.
mkfifo "$work/fifo.so"
for command in register unregister; do
  expect_status 3 "$command of a FIFO" timeout 10 "$tool" "$command" "$work/fifo.so"
  grep -qF "$work/fifo.so: a FIFO, not a regular file" "$work/err" ||
    fail "$command of a FIFO: $(cat "$work/err")"
done
cp "$library" "$work/copy.so"
expect_status 0 "register a copy" "$tool" register "$work/copy.so"
rm "$work/copy.so" && mkfifo "$work/copy.so"
expect_status 1 "info with a FIFO for the library" timeout 10 "$tool" info
grep -qF "0x800401F8 not created" "$work/out" || fail "info with a FIFO: $(cat "$work/out")"
expect_status 0 "reg delete of the copy" "$tool" reg delete "$key" /f

expect_status 3 "register of a missing library" "$tool" register "$work/no-such-library.so"
expect_status 3 "register of a library without entry points" "$tool" register /bin/true
QRT_REGISTRY=/proc/osprey-no-such-folder/registry.db \
  expect_status 1 "register into a registry that cannot be written" "$tool" register "$library"
expect_status 2 "unknown command" "$tool" frobnicate

# Failures say what happened: a damaged file, a malformed key name.
head -c 4096 /dev/urandom >"$work/damaged.db"
QRT_REGISTRY=$work/damaged.db expect_status 1 "reg query of a damaged file" "$tool" reg query 'HKLM\SOFTWARE'
grep -q "damaged" "$work/err" || fail "damaged file: $(cat "$work/err")"
QRT_REGISTRY=$work/damaged.db expect_status 1 "unregister from a damaged file" "$tool" unregister "$library"
grep -q "damaged" "$work/err" || fail "unregister from a damaged file: $(cat "$work/err")"
QRT_REGISTRY=$work/damaged.db expect_status 1 "info with a damaged file" "$tool" info
grep -qF "the registry file $work/damaged.db is damaged" "$work/err" || fail "info with a damaged file: $(cat "$work/err")"
ln -s "$work/nowhere.db" "$work/dangling.db"
QRT_REGISTRY=$work/dangling.db expect_status 1 "info with a dangling link" "$tool" info
grep -qF "the registry file $work/dangling.db cannot be opened" "$work/err" || fail "info with a dangling link: $(cat "$work/err")"
python3 -c "import sqlite3, sys; sqlite3.connect(sys.argv[1]).execute('CREATE TABLE notes(text TEXT)')" "$work/notes.db"
QRT_REGISTRY=$work/notes.db expect_status 1 "register into another program's database" "$tool" register "$library"
grep -qF "is not a registry database" "$work/err" || fail "register into another program's database: $(cat "$work/err")"
expect_status 1 "malformed key name" "$tool" reg query 'HKLM\\SOFTWARE'
grep -q "Invalid key name" "$work/err" || fail "malformed key name: $(cat "$work/err")"

# The machine's file and the user's: registered system-wide by root, the class
# is found by an ordinary user, whose reads create and change nothing.
unset QRT_REGISTRY
export QRT_MACHINE_REGISTRY=$work/machine/registry.db XDG_CONFIG_HOME=$work/config
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  expect_status 0 "register as root" "$tool" register "$library"
  grep -q "Registered in HKEY_LOCAL_MACHINE for every user" "$work/out" || fail "register as root said: $(cat "$work/out")"
  [ -f "$QRT_MACHINE_REGISTRY" ] || fail "register as root did not write the machine's file"
  [ ! -e "$work/config" ] || fail "register as root wrote a user file"
  mkdir -m 777 "$work/nobody"
  as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$work/nobody" XDG_CONFIG_HOME="$work/nobody/config" "$@"; }
  before=$(stat -c '%y %s' "$QRT_MACHINE_REGISTRY"; sha256sum <"$QRT_MACHINE_REGISTRY")
  expect_status 0 "info as an ordinary user" as_user "$tool" info
  grep -q "LinkTest      0x55 -> 0xAA, result 1" "$work/out" || fail "info as a user: $(cat "$work/out") $(cat "$work/err")"
  expect_status 0 "reg query as an ordinary user" as_user "$tool" reg query "$key" /s
  expect_status 0 "reg query as root" "$tool" reg query "$key" /s
  after=$(stat -c '%y %s' "$QRT_MACHINE_REGISTRY"; sha256sum <"$QRT_MACHINE_REGISTRY")
  [ "$before" == "$after" ] || fail "reg query changed the file: $before -> $after"
  [ -z "$(ls -A "$work/nobody")" ] || fail "an ordinary user's reads created: $(ls -A "$work/nobody")"
  [ "$(ls -A "$work/machine")" == "registry.db" ] || fail "reads left files beside the store: $(ls -A "$work/machine")"
  expect_status 1 "reg delete of the machine's key as an ordinary user" as_user "$tool" reg delete 'HKLM\SOFTWARE\Classes\CLSID' /f
  grep -q "read-only" "$work/err" || fail "read-only file: $(cat "$work/err")"
  expect_status 0 "register as an ordinary user" as_user "$tool" register "$library"
  grep -q "Registered in HKEY_CURRENT_USER for this user only" "$work/out" || fail "register as a user said: $(cat "$work/out")"
  [ -f "$work/nobody/config/qrt/registry.db" ] || fail "register as a user did not write the user's file"
  expect_status 0 "unregister as root" "$tool" unregister "$library"
  expect_status 1 "reg query after unregister as root" "$tool" reg query "$key"
  expect_status 0 "the user's own registration stays" as_user "$tool" reg query "$key"
else
  echo "not root: the check of a second user is skipped"
fi

# Through the soname link the registration keeps the link's name, which an
# upgrade that replaces the library's file keeps.
soname=$(dirname "$library")/libosprey.so.1
expect_status 0 "register through the soname" "$tool" register "$soname"
"$tool" reg query "$key\\InprocServer32" | grep -qxF "    (Default)    REG_SZ    $soname" ||
  fail "soname registration: $("$tool" reg query "$key\\InprocServer32")"
expect_status 0 "unregister through the soname" "$tool" unregister "$soname"

finish "tool registration"
