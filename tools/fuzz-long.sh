#!/usr/bin/env bash
# The longer fuzz run: builds the fuzz targets with clang++ in build-fuzz and
# runs each one for two million executions (or as the options say), from the
# committed seed corpus, which stays as it is:
#   tools/fuzz-long.sh [libFuzzer options...]    default: -seed=1 -runs=2000000
# For instance tools/fuzz-long.sh -max_total_time=3600 runs each target for an
# hour. Reproducers of anything found are kept in build-fuzz/fuzz-findings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
CXX=clang++ bash tools/build.sh build-fuzz -DCHRONOFIX_FUZZ=ON -DCHRONOFIX_TESTS=OFF \
    -DCHRONOFIX_BENCH=OFF
(($#)) || set -- -seed=1 -runs=2000000
bash tests/fuzz/run.sh build-fuzz "$@"
