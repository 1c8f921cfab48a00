#!/usr/bin/env bash
# Builds the Debian packages from a clean copy of the committed tree, lints
# them, installs them, runs the installed programs against the simulated
# machine and purges them again, checking that nothing of ours is left.
#   package_check.sh [OUT_DIR]   (default: a temporary folder)
# Needs root for the install; CI runs it after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
source_tree=$PWD
out=${1:-$(mktemp -d)}
mkdir -p "$out/src"
git -C "$source_tree" archive HEAD | tar -x -C "$out/src"

echo "== dpkg-buildpackage"
(cd "$out/src" && DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b >"$out/build.log" 2>&1) || {
  tail -50 "$out/build.log"
  exit 1
}

echo "== lintian"
lintian --fail-on error,warning "$out"/osprey_*.changes

packages=(osprey libosprey1 libosprey-dev kestrel kestrel-cli)
debs=()
for package in "${packages[@]}"; do debs+=("$out/${package}_"*.deb); done

echo "== install"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "${debs[@]}" >/dev/null
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
work=$(mktemp -d)
chmod 0755 "$work"
export QRT_REGISTRY=$work/registry.db QRT_SIMULATE_CLOCK=virtual
run() {  # a command of the installed programs, its output shown on failure
  local out
  out=$("$@" 2>&1) || fail "$*: $out"
}
run osprey --version
run kestrel-cli --version
[ "$(osprey --version)" = "osprey $(dpkg-query -W -f '${Version}' osprey)" ] ||
  fail "osprey prints $(osprey --version), the package is $(dpkg-query -W -f '${Version}' osprey)"
run osprey --simulate disks
run kestrel-cli --simulate detect
getent passwd osprey >/dev/null || fail "no user osprey"
getent group osprey >/dev/null || fail "no group osprey"
run osprey register
run osprey --simulate doctor --listen 127.0.0.1:0 --reports "$work/reports"

# The station as the package's user, without privileges or capabilities, as
# the unit runs it (systemd-run needs systemd as PID 1, which CI lacks).
install -d -o osprey -g osprey -m 0700 "$work/station"
install -o osprey -g osprey -m 0600 "$source_tree/examples/line/recipe.json" "$work/station/"
run setpriv --reuid osprey --regid osprey --init-groups --no-new-privs --bounding-set -all \
  --inh-caps -all env HOME="$work/station" QRT_REGISTRY=:memory: \
  osprey --simulate station --recipe "$work/station/recipe.json" \
  --reports "$work/station/reports" --listen 127.0.0.1:0 --settle 1
grep -q ',pass,' "$work/station/reports/summary.csv" 2>/dev/null ||
  fail "the station as user osprey passed no drive"

library=$(dpkg -L libosprey1 | grep '/libosprey\.so\.[0-9]*$')
exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | tr '\n' ' ')
expected="DllCanUnloadNow DllGetClassObject DllRegisterServer DllUnregisterServer "
[ "$exports" = "$expected" ] || fail "$library exports: $exports"

echo "== purge"
apt-get purge -y -qq "${packages[@]}" >/dev/null
for path in /usr/bin/osprey /usr/bin/kestrel /usr/bin/kestrel-cli /usr/include/osprey.h \
  /lib/udev/rules.d/60-osprey.rules /lib/systemd/system/osprey-station.service \
  /usr/lib/sysusers.d/osprey.conf /etc/kestrel "$library"; do
  [ ! -e "$path" ] || fail "$path left behind"
done
if dpkg -S osprey.h libosprey.so.1 osprey-station.service 60-osprey.rules kestrel-cli >/dev/null 2>&1; then
  fail "dpkg still knows files of ours"
fi
rm -rf "$work"
[ "$status" -eq 0 ] && echo "packages build, lint clean, install, run and purge"
exit "$status"
