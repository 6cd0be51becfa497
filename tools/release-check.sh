#!/usr/bin/env bash
# Builds the release configuration as a user does (no -Werror, no tests, no
# benchmarks), installs it into a scratch prefix, runs the installed binary,
# checks its man page and hardening, and builds and checks the Debian package.
#   tools/release-check.sh [BUILD_DIR]   (default build-release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-release}
version=$(sed -nE 's/^project\(chronofix VERSION ([0-9.]+) .*/\1/p' "$top/CMakeLists.txt")

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONOFIX_TESTS=OFF \
    -DCHRONOFIX_BENCH=OFF -DCHRONOFIX_WERROR=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$dir" --prefix "$scratch/usr" >/dev/null
shown=$("$scratch/usr/bin/chronofix" --version)
if [ "$shown" != "chronofix $version" ]; then
    echo "release-check: installed --version printed '$shown', not 'chronofix $version'" >&2
    exit 1
fi
page="$scratch/usr/share/man/man1/chronofix.1.gz"
warnings=$(LC_ALL=C.UTF-8 man --warnings -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
    echo "release-check: the man page renders with warnings:" >&2
    echo "$warnings" >&2
    exit 1
fi
bash "$top/tools/check-hardening.sh" "$scratch/usr/bin/chronofix"

(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/chronofix_"$version"_*.deb)
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/chronofix ./usr/share/man/man1/chronofix.1.gz \
    ./usr/share/doc/chronofix/copyright; do
    grep -q " $path\$" <<<"$contents" || { echo "release-check: $deb lacks $path" >&2; exit 1; }
done
# Errors fail the check; warnings are shown.
lintian --fail-on error "$deb"
echo "release-check: $deb"
