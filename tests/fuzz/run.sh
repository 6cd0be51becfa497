#!/usr/bin/env bash
# Runs every fuzz target of a build tree on a scratch copy of its committed
# seed corpus, so the corpus in the tree never changes:
#   tests/fuzz/run.sh BUILD_DIR [libFuzzer options...]
# for instance -seed=1 -max_total_time=30, or -runs=2000000. The targets'
# scratch game directories go to a temporary directory removed at the end
# (on /dev/shm when there is one: a rewrite flushes every file it writes).
# Prints for each target its executions, its speed and the tally of its
# outcomes, and fails when any target found a crash, a sanitizer report or a
# broken property; its reproducers and log are then kept in
# BUILD_DIR/fuzz-findings/TARGET.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd); shift
targets=(gamefile readvalues lineeditor)

base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && base=/dev/shm
scratch=$(mktemp -d "$base/chronofix-fuzz-run.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

stat() {
    sed -n "s/^stat::$1: *//p" "$2" | tail -1
}

failed=0
for t in "${targets[@]}"; do
    mkdir -p "$scratch/$t/corpus" "$scratch/$t/tmp" "$scratch/$t/artifacts"
    cp "$here/corpus/$t/"* "$scratch/$t/corpus/"
    log="$scratch/$t/log"
    status=0
    TMPDIR="$scratch/$t/tmp" "$build/tests/fuzz/${t}_fuzz" "$@" \
        -artifact_prefix="$scratch/$t/artifacts/" -print_final_stats=1 \
        "$scratch/$t/corpus" >"$log" 2>&1 || status=$?
    found=$(find "$scratch/$t/artifacts" -type f | wc -l)
    echo "$t: $(stat number_of_executed_units "$log") executions" \
        "($(stat average_exec_per_sec "$log")/s), exit status $status, $found reproducer(s)"
    sed -n 's/^tally: /    /p' "$log"
    if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
        failed=1
        grep -E "ERROR|SUMMARY|property violated|runtime error" "$log" | head -20 || true
        # The reproducers and the log outlive the scratch directory.
        mkdir -p "$build/fuzz-findings/$t"
        cp -r "$log" "$scratch/$t/artifacts/." "$build/fuzz-findings/$t/"
        echo "  kept in $build/fuzz-findings/$t"
    fi
done
exit $failed
