#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then with ASan and UBSan;
# then builds everything with clang. Warnings are errors in all three
# (scripts/build.sh makes them so), and build/ is the one scripts/build.sh
# makes, so a build before the tests is not repeated.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# umockdev's socket paths must stay short.
export TMPDIR=/tmp
jobs=$(nproc)

echo "test.sh: plain build and its tests"
scripts/build.sh build
(cd build && ctest --output-on-failure --parallel "$jobs")

# -O1 with line tables compiles three times faster than -O2 -g under the
# sanitizers; assertions stay on here.
echo "test.sh: ASan and UBSan build and its tests"
scripts/build.sh build-asan -DQRT_SANITIZE=ON -DQRT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
(cd build-asan && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --parallel "$jobs")

# The second compiler's warnings; its tests are the same as above. Its
# warnings do not depend on optimisation, so it compiles without.
echo "test.sh: clang build"
CC=clang CXX=clang++ scripts/build.sh build-clang -DQRT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
