#!/usr/bin/env bash
# An installed tree as a packager lays it out: a C11 client built with
# nothing but pkg-config's flags creates IOspreyCtrl.
# Usage: installed_client_test.sh BUILD_DIR CC [FLAGS...]
set -euo pipefail
build=$1 cc=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(dirname "$(find "$work/prefix" -name osprey.pc -print -quit)")
export PKG_CONFIG_PATH=$pc
read -ra flags <<<"$(pkg-config --cflags --libs osprey)"
"$cc" -std=c11 -Wall -Wextra -pedantic -Werror "$@" "$(dirname "$0")/linked_client.c" \
  "${flags[@]}" -o "$work/client"
LD_LIBRARY_PATH=$(pkg-config --variable=libdir osprey) "$work/client"
