#!/usr/bin/env bash
# Builds and runs every test twice: a plain build, then with ASan and UBSan;
# then builds everything with clang. Warnings are errors in all three.
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
# umockdev's socket paths must stay short.
export TMPDIR=/tmp
jobs=$(nproc)

scripts/build.sh build -DQRT_WERROR=ON
(cd build && ctest --output-on-failure --parallel "$jobs")

# -O1 with line tables compiles three times faster than -O2 -g under the
# sanitizers; assertions stay on here.
scripts/build.sh build-asan -DQRT_WERROR=ON -DQRT_SANITIZE=ON -DQRT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
(cd build-asan && ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --parallel "$jobs")

# The second compiler's warnings; its tests are the same as above. Its
# warnings do not depend on optimisation, so it compiles without.
CC=clang CXX=clang++ scripts/build.sh build-clang -DQRT_WERROR=ON -DQRT_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
