#!/usr/bin/env bash
# Configures and builds one build tree: tools/build.sh DIR [cmake options...]
# CHRONOFIX_JOBS caps the parallel jobs (default: every processor), for a
# machine shared with other work.
set -euo pipefail
dir=$1; shift
# Warnings are errors here, the developers' and CI builds; a user's build
# (plain cmake) only shows them.
cmake -S "$(dirname "$0")/.." -B "$dir" -G Ninja -DCHRONOFIX_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j "${CHRONOFIX_JOBS:-$(nproc)}"
