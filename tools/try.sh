#!/usr/bin/env bash
# Sets up, builds, and runs Chronofix on a scratch copy of the example game
# directory, so the example itself never changes.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/setup.sh
bash tools/build.sh build -DCHRONOFIX_TESTS=OFF -DCHRONOFIX_BENCH=OFF
rm -rf scratch/games
mkdir -p scratch
cp -r examples/games scratch/games
cd scratch/games
exec ../../build/chronofix
