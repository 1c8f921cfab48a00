#!/usr/bin/env bash
# The public header as client authors use it: the linked client builds as
# C99, C11, C++17 and C++20 with every warning an error, plain and after
# <X11/Xmd.h>, and each build creates IOspreyCtrl through libosprey.
# Usage: header_clients_test.sh CC CXX INCLUDE_DIR LIBRARY_DIR [FLAGS...]
set -euo pipefail
cc=$1 cxx=$2 include=$3 libdir=$4
shift 4
here=$(dirname "$0")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for std in c99 c11 c++17 c++20; do
  case $std in
    c++*) compiler=("$cxx" -x c++) ;;
    *) compiler=("$cc") ;;
  esac
  for variant in plain xmd; do
    defines=()
    [ $variant = xmd ] && defines=(-DWITH_XMD)
    program=$work/client-$std-$variant
    if ! "${compiler[@]}" -std=$std -Wall -Wextra -pedantic -Werror "${defines[@]}" "$@" \
      -I"$include" "$here/linked_client.c" -x none -L"$libdir" -losprey -o "$program"; then
      echo "FAIL: $std $variant does not build"
      failures=$((failures + 1))
    elif ! LD_LIBRARY_PATH=$libdir "$program"; then
      echo "FAIL: $std $variant does not create IOspreyCtrl"
      failures=$((failures + 1))
    fi
  done
done
exit $((failures > 0))
