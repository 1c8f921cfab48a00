#!/usr/bin/env bash
# Lists the C and C++ files clang-format (.clang-format at the root) would
# change, and fails when there is one. Fix them with:
#   clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
format=${CLANG_FORMAT:-clang-format}
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
report=$("$format" --dry-run --Werror "${files[@]}" 2>&1 >/dev/null) || true
mapfile -t unformatted < <(sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*clang-format-violations.*/\1/p' <<<"$report" | sort -u)
if [ ${#unformatted[@]} -eq 0 ] && [ -n "$report" ]; then
  echo "$format failed: $report"
  exit 1
fi
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted with $format (fix with: $format -i FILE...):"
  printf '  %s\n' "${unformatted[@]}"
  exit 1
fi
echo "${#files[@]} files formatted"
