#!/usr/bin/env bash
# Sets up (CMake, Ninja and a C++ compiler, nothing of the tests), builds,
# and runs Chronofix on a scratch copy of the example game directory, so the
# example itself never changes; run it again to start over.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/setup.sh build
# A user's build, in a tree of its own (the test build's wants the test
# libraries); a compiler's new warning shows but does not stop it.
cmake -S . -B build-try -G Ninja -DCHRONOFIX_TESTS=OFF -DCHRONOFIX_BENCH=OFF >/dev/null
cmake --build build-try -j "${CHRONOFIX_JOBS:-$(nproc)}"
rm -rf scratch/games
mkdir -p scratch
cp -r examples/games scratch/games
cd scratch/games
exec ../../build-try/chronofix
