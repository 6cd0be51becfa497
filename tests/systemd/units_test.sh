#!/usr/bin/env bash
# The systemd units as an install leaves them: the three units in
# PREFIX/lib/systemd/system, their ExecStart naming the installed binary, and
# systemd-analyze verify silent on an instance for a real game directory
# (a warning, an unknown key or an ordering cycle fails the test). Skipped
# (77) where systemd-analyze is not installed.
#   units_test.sh BUILD_DIR
set -euo pipefail
build=$1
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: no systemd-analyze here (Debian package: systemd)"
    exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/usr" >/dev/null
units=$scratch/usr/lib/systemd/system
for unit in chronofix-mark@.timer chronofix-mark@.service chronofix-catchup@.service; do
    [ -f "$units/$unit" ] || { echo "FAIL: the install lacks $unit" >&2; exit 1; }
done
for unit in chronofix-mark@.service chronofix-catchup@.service; do
    exec_line=$(grep '^ExecStart=' "$units/$unit")
    case $exec_line in
    "ExecStart=$scratch/usr/bin/chronofix "*) ;;
    *) echo "FAIL: $unit runs '$exec_line', not the installed binary" >&2; exit 1 ;;
    esac
done
games=$scratch/board/vantorra
mkdir -p "$games"
instance=$(systemd-escape --path "$games")
# The manual the units name is found where the install put it.
output=$(cd "$units" && MANPATH=$scratch/usr/share/man systemd-analyze verify \
    "./chronofix-mark@$instance.timer" "./chronofix-mark@$instance.service" \
    "./chronofix-catchup@$instance.service" 2>&1) || {
    echo "FAIL: systemd-analyze verify refused the units:" >&2
    echo "$output" >&2
    exit 1
}
if [ -n "$output" ]; then
    echo "FAIL: systemd-analyze verify warned:" >&2
    echo "$output" >&2
    exit 1
fi
echo "systemd-analyze verify accepts the units for $games"
