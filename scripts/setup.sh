#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
packages=(
  build-essential cmake ninja-build ccache pkg-config clang-format
  qt6-base-dev fonts-dejavu-core
  libusb-dev libudev-dev libsqlite3-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  umockdev libumockdev-dev sg3-utils usbutils jq
  libpng-dev libcpp-httplib-dev nettle-dev python3
  chromium chromium-driver python3-selenium
  clang libclang-rt-14-dev libfuzzer-14-dev scdoc bash-completion man-db x11proto-dev
  debhelper dpkg-dev lintian fakeroot systemd udev
)
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
echo "setup.sh: updating the package lists"
"${sudo_cmd[@]}" apt-get update -qq
echo "setup.sh: installing ${#packages[@]} packages (those already there are kept)"
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${packages[@]}"
echo "setup.sh: done"
