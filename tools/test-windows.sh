#!/usr/bin/env bash
# Cross-builds the whole tree for 64-bit Windows with MinGW-w64 (chronofix.exe,
# the test build and the tests of tests/windows/CMakeLists.txt), checks the
# images' hardening, and under Wine runs the tests labelled `windows`, then
# compares the report of the example games with the Linux build's, byte for
# byte under the same fixed clock, and checks that a shift ends at once with
# its line and code and changes nothing:
#   tools/test-windows.sh [DIR]   (default: build-windows)
# Everything lives under DIR: GoogleTest cross-built from Debian's source
# package, the build, and a Wine prefix of its own (so no ~/.wine is made or
# used). The Linux side is CHRONOFIX_LINUX_BUILD's chronofix-testbuild
# (default: build/, which tools/test.sh makes first); without one there, its
# target alone is built in DIR/linux. CHRONOFIX_JOBS caps the parallel jobs
# (default: every processor).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-windows}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
jobs=${CHRONOFIX_JOBS:-$(nproc)}
toolchain=$top/cmake/mingw-w64.cmake
bash "$top/tools/setup.sh" windows

# GoogleTest, once per DIR: no MinGW-w64 build of it is packaged.
gtest=$dir/googletest
if [[ ! -e $gtest/install/lib/cmake/GTest/GTestConfig.cmake ]]; then
    cmake -S /usr/src/googletest -B "$gtest/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" >/dev/null
    cmake --build "$gtest/build" -j "$jobs" >/dev/null
    cmake --install "$gtest/build" >/dev/null
fi

# Wine before the build: the build lists each program's tests by running it.
# The prefix is made once (some 5 s). A persistent wineserver started first
# serves every test process, which then starts in tens of milliseconds, not
# seconds; its streams are detached, or it would hold this script's output
# open (and a CI log waiting) after the script ended. Mono and Gecko are
# declined, so no installer asks anything.
export WINEPREFIX=$dir/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineserver --persistent </dev/null >/dev/null 2>&1
trap 'wineserver --kill </dev/null >/dev/null 2>&1 || true' EXIT
wineboot --init </dev/null >/dev/null 2>&1

# A build made by an older form of this script, of tests/windows/ alone, is
# made anew.
cache=$dir/build/CMakeCache.txt
if [[ -e $cache ]] && ! grep -qx "CMAKE_HOME_DIRECTORY:INTERNAL=$top" "$cache"; then
    rm -rf "$dir/build"
fi
cmake -S "$top" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCHRONOFIX_WERROR=ON -DCHRONOFIX_TESTS=ON -DCHRONOFIX_BENCH=OFF \
    -DGTest_DIR="$gtest/install/lib/cmake/GTest" >/dev/null
cmake --build "$dir/build" -j "$jobs"

for program in "$dir"/build/chronofix.exe "$dir"/build/tests/windows/*.exe; do
    bash "$top/tools/check-hardening.sh" "$program"
done

# Tests that cannot run there yet: the death tests of the break (Ctrl-C)
# match their messages with regular expressions that GoogleTest's Windows
# build lacks (it has only its simple ones).
not_yet=(
    'Break\.'
)
exclude=$(IFS='|'; echo "^(${not_yet[*]})")
ctest --test-dir "$dir/build" --label-regex windows --exclude-regex "$exclude" \
    --output-on-failure -j "$jobs"

# The Linux build's test binary, for the report to compare with.
linux=${CHRONOFIX_LINUX_BUILD:-$top/build}/tests/driver/chronofix-testbuild
if [[ ! -x $linux ]]; then
    cmake -S "$top" -B "$dir/linux" -G Ninja -DCHRONOFIX_TESTS=ON -DCHRONOFIX_BENCH=OFF \
        -DCHRONOFIX_SANITIZE=OFF >/dev/null
    cmake --build "$dir/linux" -j "$jobs" --target chronofix-testbuild >/dev/null
    linux=$dir/linux/tests/driver/chronofix-testbuild
fi
windows=$dir/build/tests/windows/chronofix-testbuild.exe
export CHRONOFIX_TEST_CLOCK="2026-06-01 12:00:00.00" TZ=UTC
failed=0
check() {
    echo "test-windows: $1" >&2
    failed=1
}

# --help, --version, the report and its preview: the same bytes on standard
# output and standard error, and the same exit code.
compare() {
    local name=$1
    shift
    local code_linux=0 code_windows=0
    "$linux" "$@" >"$dir/linux.out" 2>"$dir/linux.err" || code_linux=$?
    wine "$windows" "$@" >"$dir/windows.out" 2>"$dir/windows.err" || code_windows=$?
    cmp -s "$dir/linux.out" "$dir/windows.out" || {
        diff "$dir/linux.out" "$dir/windows.out" >&2 || true
        check "$name: standard output differs from the Linux build's"
    }
    cmp -s "$dir/linux.err" "$dir/windows.err" || check "$name: standard error differs"
    [[ $code_linux == "$code_windows" ]] ||
        check "$name: exit code $code_windows, the Linux build's $code_linux"
}
compare "--help" --help
compare "--version" --version
compare "--report" --report -C "$top/examples/games"

# The preview says what the run would do there: refuse with 70, the reason
# given on its line and on standard error; the report itself as on Linux.
code=0
wine "$windows" --report --add 3 -C "$top/examples/games" >"$dir/preview.out" \
    2>"$dir/preview.err" || code=$?
[[ $code == 70 ]] || check "the preview ended with $code, not the run's 70"
grep -q '^Days a shift would add *none: a run refuses with exit code 70' "$dir/preview.out" ||
    check "the preview does not say that the run refuses: $(cat "$dir/preview.out")"
grep -q 'not yet available on Windows' "$dir/preview.err" ||
    check "the preview's refusal is not on standard error: $(cat "$dir/preview.err")"
# Apart from its line of the days to add (and that line's continuations),
# the preview is the Linux build's to the byte.
withoutDays() { awk '/^Days a shift would add/ {skip = 1; next} skip && /^ / {next} {skip = 0; print}' "$1"; }
"$linux" --report --add 3 -C "$top/examples/games" >"$dir/linux.out" 2>/dev/null || true
cmp -s <(withoutDays "$dir/linux.out") <(withoutDays "$dir/preview.out") ||
    check "the preview differs from the Linux build's beyond its line of the days to add"

# A mark is trusted for who wrote it, and the Windows layer reads no owners
# yet: the report shows the mark refused, not a downtime measured from it.
marked=$dir/marked-games
rm -rf "$marked"
cp -a "$top/examples/games" "$marked"
printf '15300.000000\n' >"$marked/.chronofix-mark"
wine "$windows" --report -C "$marked" >"$dir/marked.out" 2>/dev/null || true
grep -q "^Mark  *refused: '.chronofix-mark' has an owner this system's" \
    "$dir/marked.out" || check "a mark is trusted on Windows: $(grep '^Mark' "$dir/marked.out")"

# A shift, --mark and --restore end before they touch anything: their one
# line, exit code 70, and the directory as it was, to the byte and the
# modification time.
games=$dir/shift-games
rm -rf "$games"
cp -a "$top/examples/games" "$games"
snapshot() { (cd "$games" && find . -printf '%p %s %T@ %m\n' | sort && cat ./*); }
before=$(snapshot)
for run in "--add 3 --yes" "--mark" "--restore $games --yes"; do
    code=0
    # shellcheck disable=SC2086 # the run's words
    wine "$windows" -C "$games" $run >"$dir/run.out" 2>"$dir/run.err" || code=$?
    [[ $code == 70 ]] || check "$run ended with $code, not 70"
    [[ ! -s $dir/run.out ]] || check "$run wrote to standard output"
    if [[ $(wc -l <"$dir/run.err") != 1 ]] || ! grep -q 'not yet available on Windows' "$dir/run.err"; then
        check "$run: standard error is not its one line: $(cat "$dir/run.err")"
    fi
    [[ $(snapshot) == "$before" ]] || check "$run changed the game directory"
done
exit $failed
