#!/usr/bin/env bash
# The built library exports exactly the symbols its Debian symbols file lists,
# no more and no fewer (dpkg-gensymbols at its strictest level).
#   library_exports_test.sh SOURCE_DIR LIBRARY
set -euo pipefail
source_dir=$1
library=$2
if ! command -v dpkg-gensymbols >/dev/null; then
  echo "SKIP: needs dpkg-gensymbols (dpkg-dev)"
  exit 77
fi
out=$(mktemp)
trap 'rm -f "$out"' EXIT
cd "$source_dir"
dpkg-gensymbols -v1.0.0 -plibosprey1 -e"$library" -Idebian/libosprey1.symbols -O"$out" -c4
echo "$library exports exactly the listed symbols"
