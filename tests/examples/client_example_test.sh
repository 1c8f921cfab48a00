#!/usr/bin/env bash
# The example client as its README says to build it: an installed tree, the
# example's Makefile with pkg-config's flags, a run on the simulated machine.
# The header's version macros, pkg-config's version and the project's agree.
# Usage: client_example_test.sh BUILD_DIR EXAMPLE_DIR PROJECT_VERSION [CFLAGS...]
set -euo pipefail
build=$1 example=$2 version=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(dirname "$(find "$work/prefix" -name osprey.pc -print -quit)")
export PKG_CONFIG_PATH=$pc
cp "$example"/list_disks.c "$example"/Makefile "$work/"
make -s -C "$work" CFLAGS="-std=c11 -Wall -Wextra -pedantic -Werror $*" list_disks

status=0
header=$(sed -n 's/^#define OSPREY_VERSION_STRING "\(.*\)"$/\1/p' "$work/prefix/include/osprey.h")
parts=$(sed -n 's/^#define OSPREY_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
  "$work/prefix/include/osprey.h" | paste -sd.)
for pair in "header:$header" "header parts:$parts" "pkg-config:$(pkg-config --modversion osprey)"; do
  if [ "${pair#*:}" != "$version" ]; then
    echo "FAIL: ${pair%%:*} says ${pair#*:}, the project $version"
    status=1
  fi
done

output=$(QRT_SIMULATE=1 QRT_REGISTRY=:memory: \
  LD_LIBRARY_PATH=$(pkg-config --variable=libdir osprey) "$work/list_disks")
echo "$output"
first=$(head -n 1 <<<"$output")
if [ "$first" != "osprey.h $version" ]; then
  echo "FAIL: the client's first line is '$first'"
  status=1
fi
if [ "$(wc -l <<<"$output")" -lt 2 ]; then
  echo "FAIL: the client listed nothing"
  status=1
fi
exit $status
