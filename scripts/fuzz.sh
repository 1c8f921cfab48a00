#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# FUZZ_SECONDS (default 30) from its seed corpus in fuzz/corpus/NAME.
# Usage: scripts/fuzz.sh [BUILD_DIR] [TARGET...]   (default build-fuzz, all)
# A finding stops the script; the input that caused it is kept in
# BUILD_DIR/fuzz/findings/ (replay: BUILD_DIR/fuzz/fuzz_NAME FILE).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-fuzz}
shift || true
seconds=${FUZZ_SECONDS:-30}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQRT_FUZZ=ON -DQRT_SANITIZE=ON -DQRT_BUILD_TESTS=OFF -DQRT_BUILD_GUI=OFF -DQRT_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do
    targets+=("${program##*/fuzz_}")
  done
fi
findings=$build/fuzz/findings
mkdir -p "$findings"
export ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for name in "${targets[@]}"; do
  # New inputs go to a scratch folder; the seeds in the repository stay as they are.
  work=$(mktemp -d)
  log=$build/fuzz/$name.log
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$name: FINDING (see $findings)"
    exit 1
  fi
  stats=$(sed -n 's/^#\([0-9]*\)[[:space:]]*DONE[[:space:]]*/\1 runs, /p' "$log" | tail -n 1)
  echo "fuzz_$name: ${seconds}s, no finding; $stats"
  # Edges of the parser's own files that the corpus reaches.
  "$build/fuzz/fuzz_$name" -runs=0 -print_coverage=1 "$work" "fuzz/corpus/$name" \
    >"$build/fuzz/$name.coverage" 2>&1 || true
  for file in $(cat "$build/fuzz/$name.covers"); do
    sed -n "s|^\(UN\)\{0,1\}COVERED_FUNC: .* edges: \([0-9]*\)/\([0-9]*\) .* /.*$file:.*|\2 \3|p" \
      "$build/fuzz/$name.coverage" |
      awk -v file="$file" '{ hit += $1; all += $2 } END { printf "  %s: %d of %d edges\n", file, hit, all }'
  done
  rm -rf "$work"
done
