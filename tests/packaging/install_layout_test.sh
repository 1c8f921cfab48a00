#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the layout:
#   install_layout_test.sh BUILD_DIR EXPECTED_PATH...
# Paths are relative to the prefix /usr.
set -euo pipefail
build=$1
shift
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
root=$stage/usr
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

for path in "$@"; do
  [ -e "$root/$path" ] || fail "$path not installed"
done
for program in bin/kestrel bin/kestrel-cli; do
  if [ -e "$root/$program" ] && [ ! -x "$root/$program" ]; then
    fail "$program is not executable"
  fi
done

rule=$root/lib/udev/rules.d/70-kestrel.rules
if [ -f "$rule" ]; then
  pairs=$(grep -o 'ATTR{idVendor}=="[0-9a-f]*", ATTR{idProduct}=="[0-9a-f]*", TAG+="uaccess"' "$rule" |
    sed 's/ATTR{idVendor}=="\([0-9a-f]*\)", ATTR{idProduct}=="\([0-9a-f]*\)".*/\1:\2/' | sort)
  expected=$(printf '%s\n' 0800:0800 2109:0100 2109:0101 2109:0102 17ef:7211 17ef:7212 | sort)
  [ "$pairs" = "$expected" ] || fail "udev rule grants access to: $(echo $pairs)"
  [ "$(grep -c 'TAG+=' "$rule")" -eq 6 ] || fail "udev rule tags other devices"
  grep -q 'MODE=' "$rule" && fail "udev rule opens the device to every user"
fi

desktop=$root/share/applications/kestrel.desktop
if [ -f "$desktop" ]; then
  grep -qx 'Exec=kestrel' "$desktop" || fail "desktop entry does not start kestrel"
  grep -qx 'Icon=kestrel' "$desktop" || fail "desktop entry names another icon"
fi

for page in "$root"/share/man/man1/*.1; do
  [ -e "$page" ] || continue
  errors=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
  [ -z "$errors" ] || fail "man -l $page: $errors"
done

for program in osprey kestrel-cli; do
  file=$root/share/bash-completion/completions/$program
  [ -f "$file" ] || continue
  bash -c '. /usr/share/bash-completion/bash_completion && . "$1" && complete -p "$2"' _ \
    "$file" "$program" >/dev/null || fail "sourcing $file defines no completion for $program"
done

images=$(find "$stage" -iname '*.bin')
[ -z "$images" ] || fail "firmware image installed: $images"

if [ "$status" -eq 0 ]; then
  echo "installed layout is complete"
else
  echo "installed files:"
  (cd "$stage" && find . -type f | sort)
fi
exit "$status"
