#!/usr/bin/env bash
# Installs what one use of the source tree needs, and nothing that is already
# there: tools/setup.sh [build|package|test|windows]   (default: test)
#   build    CMake, Ninja and a C++ compiler: enough to build and run it
#   package  and what cpack needs to make the Debian package
#   test     and everything the whole test command runs: clang and its
#            sanitizer run-time and libFuzzer, GoogleTest, Google Benchmark,
#            libvterm, setfacl (acl), a FAT image through FUSE (dosfstools,
#            fusefat), systemd-analyze and strace for the units, the man and
#            lintian checks of the release check
#   windows  the Windows cross-build and its run under Wine
#            (tools/test-windows.sh): MinGW-w64 with POSIX threads, 64-bit
#            Wine, GoogleTest's source
# Debian packages only, by the names that Debian 12 and 13 both have: the
# default clang's, never a numbered one (libclang-rt-dev is the run-time of
# whichever clang the release's clang package is). `apt-get update` runs
# once, and only when something is missing.
set -euo pipefail

build=(cmake ninja-build g++)
package=("${build[@]}" dpkg-dev file)
test=("${package[@]}" clang libclang-rt-dev libgtest-dev libgmock-dev libbenchmark-dev
      libvterm-dev pkg-config acl man-db lintian binutils dosfstools fusefat shellcheck systemd
      strace)
windows=("${build[@]}" binutils g++-mingw-w64-x86-64-posix wine wine64 googletest)
case ${1:-test} in
    build) packages=("${build[@]}") ;;
    package) packages=("${package[@]}") ;;
    test) packages=("${test[@]}") ;;
    windows) packages=("${windows[@]}") ;;
    *) echo "usage: $0 [build|package|test|windows]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [ "$status" == "install ok installed" ] || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
