#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, ASan and UBSan, and runs each for
# FUZZ_SECONDS (default 30) from its seed corpus in fuzz/corpus/NAME.
# Usage: scripts/fuzz.sh [BUILD_DIR] [TARGET...]   (default build-fuzz, all)
# Runs FUZZ_JOBS (default 2) targets at a time. A finding stops the script once
# the targets running with it are done; the input that caused it is kept in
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

# Runs one target and writes what it found to BUILD_DIR/fuzz/NAME.report;
# fails on a finding.
fuzz_one() {
  local name=$1 work log report
  # New inputs go to a scratch folder; the seeds in the repository stay as they are.
  work=$(mktemp -d)
  log=$build/fuzz/$name.log
  report=$build/fuzz/$name.report
  if ! "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    { tail -n 40 "$log"; echo "fuzz_$name: FINDING (see $findings)"; } >"$report"
    rm -rf "$work"
    return 1
  fi
  local stats
  stats=$(sed -n 's/^#\([0-9]*\)[[:space:]]*DONE[[:space:]]*/\1 runs, /p' "$log" | tail -n 1)
  echo "fuzz_$name: ${seconds}s, no finding; $stats" >"$report"
  # Edges of the parser's own files that the corpus reaches.
  "$build/fuzz/fuzz_$name" -runs=0 -print_coverage=1 "$work" "fuzz/corpus/$name" \
    >"$build/fuzz/$name.coverage" 2>&1 || true
  for file in $(cat "$build/fuzz/$name.covers"); do
    sed -n "s|^\(UN\)\{0,1\}COVERED_FUNC: .* edges: \([0-9]*\)/\([0-9]*\) .* /.*$file:.*|\2 \3|p" \
      "$build/fuzz/$name.coverage" |
      awk -v file="$file" '{ hit += $1; all += $2 } END { printf "  %s: %d of %d edges\n", file, hit, all }'
  done >>"$report"
  rm -rf "$work"
}

# Two targets at a time (FUZZ_JOBS), each on its own core for its full time.
jobs_at_once=${FUZZ_JOBS:-2}
found=0
for ((first = 0; first < ${#targets[@]}; first += jobs_at_once)); do
  batch=("${targets[@]:first:jobs_at_once}")
  pids=()
  for name in "${batch[@]}"; do
    fuzz_one "$name" &
    pids+=($!)
  done
  for i in "${!batch[@]}"; do
    wait "${pids[$i]}" || found=1
    cat "$build/fuzz/${batch[$i]}.report"
  done
  [ "$found" -eq 0 ] || exit 1
done
