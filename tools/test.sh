#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build with g++, the whole
# tree cross-built for Windows, its tests run and its report compared with
# the Linux build's under Wine (tools/test-windows.sh: about a minute, the
# install included), then the same tests built by clang++ with
# AddressSanitizer and UndefinedBehaviorSanitizer (so both compilers build the
# whole tree warning-free), then each fuzz target
# for 30 seconds with a fixed seed (tools/fuzz-long.sh is the longer run), and
# last the release build a user makes, installed, packaged and checked.
# CHRONOFIX_JOBS caps the parallel jobs (default: every processor).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/setup.sh test
jobs=${CHRONOFIX_JOBS:-$(nproc)}

bash tools/build.sh build -DCHRONOFIX_TESTS=ON -DCHRONOFIX_BENCH=ON -DCHRONOFIX_SANITIZE=OFF
ctest --test-dir build --output-on-failure -j "$jobs"

bash tools/test-windows.sh build-windows

CXX=clang++ bash tools/build.sh build-sanitize -DCHRONOFIX_SANITIZE=ON -DCHRONOFIX_BENCH=OFF
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

CXX=clang++ bash tools/build.sh build-fuzz -DCHRONOFIX_FUZZ=ON -DCHRONOFIX_TESTS=OFF \
    -DCHRONOFIX_BENCH=OFF
bash tests/fuzz/run.sh build-fuzz -seed=1 -max_total_time=30

bash tools/release-check.sh build-release
