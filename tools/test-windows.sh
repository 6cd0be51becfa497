#!/usr/bin/env bash
# Cross-builds for 64-bit Windows, with MinGW-w64, the layers above platform/
# as far as they build there (tests/windows/CMakeLists.txt), checks the
# images' hardening, and runs their tests under Wine:
#   tools/test-windows.sh [DIR]   (default: build-windows)
# Everything lives under DIR: GoogleTest cross-built from Debian's source
# package, the build, and a Wine prefix of its own (so no ~/.wine is made or
# used). CHRONOFIX_JOBS caps the parallel jobs (default: every processor).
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

cmake -S "$top/tests/windows" -B "$dir/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCHRONOFIX_WERROR=ON -DGTest_DIR="$gtest/install/lib/cmake/GTest" >/dev/null
cmake --build "$dir/build" -j "$jobs"

for program in "$dir"/build/*_tests.exe; do
    bash "$top/tools/check-hardening.sh" "$program"
done

# Tests that reach what platform/ does not yet build for Windows (each would
# stop in tests/windows/platform_absent.cpp): the owners' user and group
# names, the system's clock, and the break (Ctrl-C) through the signals.
not_yet=(
    'StandardErrorLines\.EachIsOneLineNamingTheProgramAndQuotingWhatCameFromOutside'
    'StandardErrorLines\.EveryJournalRefusalReadsAsSeparateClauses'
    'CurrentDaynum\.ReadsTheClockOnce'
    'Break\.'
)
exclude=$(IFS='|'; echo "^(${not_yet[*]})")
ctest --test-dir "$dir/build" --label-regex windows --exclude-regex "$exclude" \
    --output-on-failure -j "$jobs"
