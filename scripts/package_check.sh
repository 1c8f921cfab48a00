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
run() {  # a command of the installed programs, its output shown on failure
  local out
  out=$(env QRT_REGISTRY=:memory: QRT_SIMULATE_CLOCK=virtual "$@" 2>&1) || fail "$*: $out"
}
run osprey --version
run kestrel-cli --version
[ "$(osprey --version)" = "osprey $(dpkg-query -W -f '${Version}' osprey)" ] ||
  fail "osprey prints $(osprey --version), the package is $(dpkg-query -W -f '${Version}' osprey)"
run osprey --simulate disks
run kestrel-cli --simulate detect
getent passwd osprey >/dev/null || fail "no user osprey"
getent group osprey >/dev/null || fail "no group osprey"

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
[ "$status" -eq 0 ] && echo "packages build, lint clean, install, run and purge"
exit "$status"
