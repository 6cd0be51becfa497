#!/usr/bin/env bash
# Builds the release configuration as a user does (no -Werror, no tests, no
# benchmarks), installs it into a scratch prefix and checks what a user and a
# distribution get: the installed binary's --version block, the man page
# (its version, rendered in the C locale and in UTF-8 without a warning), the
# hardening, the bash completion, the changelog's version, the Debian package
# (packed twice to the same bytes, lintian) and the uninstall. Every check
# runs; the ones that failed are listed at the end.
#   tools/release-check.sh [BUILD_DIR]   (default build-release)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$top/build-release}
version=$(sed -nE 's/^project\(chronofix VERSION ([0-9.]+) .*/\1/p' "$top/CMakeLists.txt")
licence='License: MIT <https://opensource.org/licenses/MIT>'

failed=()
fail() {
    echo "release-check: $1" >&2
    failed+=("$1")
}

# The changelog's latest entry is this release.
top_entry=$(head -1 "$top/doc/changelog")
[[ $top_entry == "chronofix ($version) "* ]] ||
    fail "doc/changelog begins with '$top_entry', not an entry for chronofix ($version)"

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCHRONOFIX_TESTS=OFF \
    -DCHRONOFIX_BENCH=OFF -DCHRONOFIX_WERROR=OFF >/dev/null
# A user's build shows warnings rather than failing on them, but the release
# itself is warning-free: -O3 finds what the developers' -O2 build does not.
built=$(cmake --build "$dir" -j "${CHRONOFIX_JOBS:-$(nproc)}" 2>&1) || {
    echo "$built" >&2
    exit 1
}
if grep -q 'warning:' <<<"$built"; then
    fail "the release build warns: $(grep -m3 'warning:' <<<"$built")"
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/usr
cmake --install "$dir" --prefix "$prefix" >/dev/null
binary=$prefix/bin/chronofix

# --version: the GNU block, the version line first and the licence in it.
shown=$("$binary" --version)
first=$(head -1 <<<"$shown")
[ "$first" == "chronofix $version" ] ||
    fail "installed --version begins with '$first', not 'chronofix $version'"
if [ "$(wc -l <<<"$shown")" -lt 2 ]; then
    fail "installed --version printed one line only: the copyright, licence and no-warranty lines are missing"
elif ! grep -qxF "$licence" <<<"$shown"; then
    fail "installed --version has no line '$licence'"
fi

# The man page carries the version, installed and in the source tree
# (man -l doc/chronofix.1), and renders without a warning in the C locale
# (an ASCII terminal) and in UTF-8.
page=$prefix/share/man/man1/chronofix.1.gz
th=$(zcat "$page" | grep -m1 '^\.TH ' || true)
[[ $th == *"\"chronofix $version\""* ]] || fail "the man page's '$th' does not carry chronofix $version"
th=$(grep -m1 '^\.TH ' "$top/doc/chronofix.1" || true)
[[ $th == *"\"chronofix $version\""* ]] ||
    fail "doc/chronofix.1's '$th' does not carry chronofix $version"
for locale in C C.UTF-8; do
    warnings=$(LC_ALL=$locale man --warnings -l "$page" 2>&1 >/dev/null || true)
    [ -z "$warnings" ] || fail "the man page renders with warnings under LC_ALL=$locale: $warnings"
done

bash "$top/tools/check-hardening.sh" "$binary" || fail "the installed binary lacks hardening"

completion=$prefix/share/bash-completion/completions/chronofix
if [ -f "$completion" ]; then
    bash "$top/tests/completion_test.sh" "$binary" "$completion" ||
        fail "the installed bash completion does not offer the binary's options"
else
    fail "no bash completion installed ($completion)"
fi

shellcheck "$top"/tools/*.sh "$top/tests/completion_test.sh" "$top/completion/chronofix.bash" ||
    fail "shellcheck finds faults in the scripts"

# The package, packed twice with no SOURCE_DATE_EPOCH given: the default time
# makes the same bytes.
(cd "$dir" && env -u SOURCE_DATE_EPOCH cpack -G DEB >/dev/null)
deb=$(ls "$dir"/chronofix_"$version"_*.deb)
cp "$deb" "$scratch/first.deb"
(cd "$dir" && env -u SOURCE_DATE_EPOCH cpack -G DEB >/dev/null)
cmp -s "$deb" "$scratch/first.deb" || fail "two packings of one build gave different packages"
contents=$(dpkg-deb --contents "$deb")
for path in ./usr/bin/chronofix ./usr/share/man/man1/chronofix.1.gz \
    ./usr/share/doc/chronofix/copyright ./usr/share/doc/chronofix/changelog.gz \
    ./usr/share/bash-completion/completions/chronofix; do
    grep -q " $path\$" <<<"$contents" || fail "$deb lacks $path"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/chronofix/copyright >"$scratch/copyright"
if ! grep -q '^License: MIT$' "$scratch/copyright" ||
    ! grep -q '^Copyright: .*The Chronofix developers$' "$scratch/copyright"; then
    fail "the package's copyright file names no MIT licence of The Chronofix developers"
fi
for path in ./usr/lib/systemd/system/chronofix-mark@.timer \
    ./usr/lib/systemd/system/chronofix-mark@.service \
    ./usr/lib/systemd/system/chronofix-catchup@.service ./usr/share/lintian/overrides/chronofix; do
    grep -q " $path\$" <<<"$contents" || fail "$deb lacks $path"
done
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/chronofix >"$scratch/packed-binary"
if readelf -S --wide "$scratch/packed-binary" | grep -q ' \.comment '; then
    fail "the packaged binary keeps its .comment section"
fi
# Errors fail the check; warnings are shown. The tags the package mends
# (the .comment section, the game's own spelling under its override) fail
# it too, at any level.
linted=$(lintian --info --fail-on error "$deb") || fail "lintian finds errors in $deb"
[ -z "$linted" ] || echo "$linted"
for tag in binary-has-unneeded-section spelling-error-in-binary maintainer-script-calls-systemctl; do
    ! grep -q ": $tag " <<<"$linted" || fail "lintian reports $tag on $deb"
done

# The package's prerm, on removal, disables the instances that a sysop
# enabled, under every target that wants them, and leaves the templates'
# own files alone. Run in a mount namespace of its own, on a stand-in
# /etc/systemd/system, with the running system manager (if any) out of sight,
# so systemctl works on the files alone (root only).
if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
    dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./prerm >"$scratch/prerm"
    dpkg-deb -x "$deb" "$scratch/unpacked"
    # shellcheck disable=SC2016 # the inner shell expands them
    left=$(SYSTEMD_OFFLINE=1 unshare -m bash -c '
        set -e
        mount -t tmpfs none /etc/systemd/system
        if [ -d /run/systemd ]; then mount -t tmpfs none /run/systemd; fi
        cp "$1"/usr/lib/systemd/system/chronofix-* /etc/systemd/system/
        systemctl enable chronofix-mark@srv-bbs.timer chronofix-catchup@srv-bbs.service >/dev/null 2>&1
        mkdir -p /etc/systemd/system/bbs.service.wants
        ln -s /etc/systemd/system/chronofix-mark@.timer /etc/systemd/system/bbs.service.wants/chronofix-mark@srv-bbs.timer
        [ "$(find /etc/systemd/system -type l | wc -l)" -eq 3 ] || echo "the stand-in has no three links"
        sh "$2" remove >/dev/null 2>&1
        find /etc/systemd/system -type l
        [ -f /etc/systemd/system/chronofix-mark@.timer ] || echo "the templates are gone"
    ' prerm "$scratch/unpacked" "$scratch/prerm" 2>&1) || left="the check itself failed: $left"
    [ -z "$left" ] || fail "the package's prerm left: $left"
else
    echo "release-check: the prerm is not tried (it needs root and a mount namespace of its own)" >&2
fi

# The uninstall removes what the install above wrote, although cpack has
# written CMake's install_manifest.txt since, with the package's paths.
cmake --build "$dir" --target uninstall >/dev/null
left=$(find "$prefix" -type f -o -type l)
[ -z "$left" ] || fail "the uninstall left $left"
# And it keeps a file that a package owns: a stand-in for dpkg-query claims
# the copyright file.
cmake --install "$dir" --prefix "$prefix" >/dev/null
# shellcheck disable=SC2016 # the $2 is the stand-in's own
printf '#!/bin/sh\ncase "$2" in */copyright) echo "chronofix: $2"; exit 0;; esac\nexit 1\n' \
    >"$scratch/owner"
chmod +x "$scratch/owner"
cmake -DINSTALLED="$dir/chronofix-installed.txt" "-DOWNER_QUERY=$scratch/owner;-S" \
    -P "$top/cmake/uninstall.cmake" >/dev/null
left=$(cd "$prefix" && find . -type f -o -type l)
[ "$left" == "./share/doc/chronofix/copyright" ] ||
    fail "the uninstall with a package owning the copyright file left '$left'"
cmake --build "$dir" --target uninstall >/dev/null

# A staging install (DESTDIR) is recorded where it wrote: the uninstall
# removes the staged files, and leaves alone an install under the same prefix
# that another tree made (a stand-in file here).
other=$scratch/other
mkdir -p "$other/bin"
echo "another tree's install" >"$other/bin/chronofix"
DESTDIR=$scratch/stage cmake --install "$dir" --prefix "$other" >/dev/null
[ -x "$scratch/stage$other/bin/chronofix" ] || fail "the DESTDIR install put no binary under the staging directory"
cmake --build "$dir" --target uninstall >/dev/null
left=$(find "$scratch/stage" -type f -o -type l)
[ -z "$left" ] || fail "the uninstall of a DESTDIR install left $left"
[ "$(cat "$other/bin/chronofix")" == "another tree's install" ] ||
    fail "the uninstall of a DESTDIR install removed $other/bin/chronofix, which it did not write"

# An install under a user's prefix gets no system units, and says so. The
# package's prefix, and the default one, get them.
said=$(cmake --install "$dir" --prefix "$scratch/home/.local")
[ ! -e "$scratch/home/.local/lib/systemd" ] ||
    fail "an install under ~/.local put systemd units in $scratch/home/.local/lib/systemd"
grep -q 'Not installing the systemd units' <<<"$said" ||
    fail "an install under ~/.local did not say that it left out the systemd units"
cmake --build "$dir" --target uninstall >/dev/null
DESTDIR=$scratch/stage cmake --install "$dir" --prefix /usr/local >/dev/null
[ -f "$scratch/stage/usr/local/lib/systemd/system/chronofix-mark@.service" ] ||
    fail "an install under /usr/local got no systemd units"
grep -q '^ExecStart=/usr/local/bin/chronofix ' "$scratch/stage/usr/local/lib/systemd/system/chronofix-mark@.service" ||
    fail "the /usr/local units do not run /usr/local/bin/chronofix"
cmake --build "$dir" --target uninstall >/dev/null
left=$(find "$scratch/stage" "$scratch/home" -type f -o -type l)
[ -z "$left" ] || fail "the uninstall left $left"

if ((${#failed[@]})); then
    echo "release-check: ${#failed[@]} check(s) failed:" >&2
    printf '  %s\n' "${failed[@]}" >&2
    exit 1
fi
echo "release-check: $deb"
