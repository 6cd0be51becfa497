#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the same tests
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/setup.sh

bash tools/build.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"

bash tools/build.sh build-sanitize -DCHRONOFIX_SANITIZE=ON -DCHRONOFIX_BENCH=OFF
ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"
