#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks the layout:
#   install_layout_test.sh BUILD_DIR DEMO_IMAGE EXPECTED_PATH...
# Paths are relative to the prefix /usr. The installed programs then run
# against the simulated controller with DEMO_IMAGE placed where users put
# the vendor's image.
set -euo pipefail
build=$1
demo=$2
shift 2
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

# Only the simulation component carries the simulator.
DESTDIR=$stage/production cmake --install "$build" --prefix /usr --component Unspecified >/dev/null
simulator=$(find "$stage/production" -name 'libosprey-sim*')
[ -z "$simulator" ] || fail "a production install carries the simulator: $simulator"

images=$(find "$stage" -iname '*.bin')
[ -z "$images" ] || fail "firmware image installed: $images"

# The default image is found in the data folders, the installed one first.
cli=$root/bin/kestrel-cli
image_name='PX720-APP5_82_08_09_02_20170406 - XQW.bin'
new_version() {
  env QRT_SIMULATE_CLOCK=virtual QRT_REGISTRY=:memory: XDG_DATA_HOME="$stage/user-data" \
    "$cli" --simulate detect | sed -n 's/^New Version: //p'
}
if [ -x "$cli" ]; then
  [ "$(new_version)" = "N/A" ] || fail "an image was found before one was put in place"
  mkdir -p "$stage/user-data/kestrel"
  cp "$demo" "$stage/user-data/kestrel/$image_name"
  [ "$(new_version)" = "82.8.9.2" ] || fail "image in \$XDG_DATA_HOME/kestrel not found"
  mkdir -p "$root/share/kestrel"
  head -c 49152 /dev/zero >"$root/share/kestrel/$image_name"
  [ "$(new_version)" = "N/A" ] || fail "the installed data folder does not come first"
  rm -r "$root/share/kestrel" "$stage/user-data"
fi

gui=$root/bin/kestrel
if [ -x "$gui" ]; then
  set +e
  said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$gui" 2>&1)
  code=$?
  set -e
  [ "$code" -eq 1 ] || fail "kestrel without a display exits with $code"
  [ "$(printf '%s\n' "$said" | wc -l)" -eq 1 ] || fail "kestrel without a display says: $said"
  case $said in *kestrel-cli*) ;; *) fail "kestrel without a display does not point to kestrel-cli" ;; esac
fi

if [ "$status" -eq 0 ]; then
  echo "installed layout is complete"
else
  echo "installed files:"
  (cd "$stage" && find . -type f | sort)
fi
exit "$status"
