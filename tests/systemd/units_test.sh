#!/usr/bin/env bash
# The systemd units as an install leaves them, for an instance on a game
# directory whose name systemd escapes (a '-' in it):
#   verify    the three units in PREFIX/lib/systemd/system, each ExecStart
#             naming the installed binary, the catch-up's backups in its own
#             state directory, and systemd-analyze verify silent on them (a
#             warning, an unknown key or an ordering cycle fails the test)
#   security  systemd-analyze security --offline rates each service 2.0 at
#             most
#   binding   the README's drop-ins that bind the timer and the catch-up to
#             the board's service (a stand-in bbs.service), as the manual
#             shows them too, accepted by verify
#   caps      a run as root with no capability outside the unit's bounding
#             set marks and shifts games of another account, backup
#             included, and keeps their owner, group and mode (root only)
#   syscalls  every system call that a mark, a shift with its backup and a
#             report make is one the services' SystemCallFilter= lets through
# Skipped (77) where systemd-analyze is not installed, for caps where the
# test does not run as root or has no setpriv, for syscalls without strace.
#   units_test.sh BUILD_DIR verify|security|binding|caps|syscalls
set -euo pipefail
build=$1
check=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: no systemd-analyze here (Debian package: systemd)"
    exit 77
fi
if [ "$check" == caps ] && { [ "$(id -u)" -ne 0 ] || ! command -v setpriv >/dev/null; }; then
    echo "SKIP: the capability check runs as root, with setpriv (util-linux)"
    exit 77
fi
if [ "$check" == syscalls ] && ! command -v strace >/dev/null; then
    echo "SKIP: no strace here (Debian package: strace)"
    exit 77
fi
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# An install under a scratch prefix gets no units of itself: they are asked
# for.
cmake "-DCMAKE_INSTALL_PREFIX=$scratch/usr" -DCHRONOFIX_UNITDIR=lib/systemd/system \
    -P "$build/cmake_install.cmake" >/dev/null
units=$scratch/usr/lib/systemd/system
binary=$scratch/usr/bin/chronofix
games=$scratch/board/vant-orra
mkdir -p "$games"
instance=$(systemd-escape --path "$games")

# systemd-analyze verify on unit files in $units, silent. The manual the units
# name is found where the install put it.
verify_quietly() {
    local output
    output=$(cd "$units" && MANPATH=$scratch/usr/share/man systemd-analyze verify "$@" 2>&1) ||
        fail "systemd-analyze verify refused $*:"$'\n'"$output"
    [ -z "$output" ] || fail "systemd-analyze verify warned on $*:"$'\n'"$output"
}

# The value of every line KEY= of a unit, one a line.
values_of() {
    sed -n "s/^$2=//p" "$units/$1"
}

# The games as the door's account has them: its own directory, closed to
# everyone else, so that root needs its capabilities to write there at all.
# One game is set-group-ID, a bit that root keeps for a group it is not of
# only with CAP_FSETID. And a backup directory of root's, as the catch-up's.
door_games() {
    cp "$top"/examples/games/VNT*.DAT "$top"/examples/games/VNT*.REC "$games"/
    chmod 0640 "$games"/*
    chmod 2640 "$games/VNT01.DAT"
    chmod 0750 "$games"
    chown -R nobody:nogroup "$games"
    mkdir -m 0700 "$scratch/backup-root"
}

case $check in
verify)
    for unit in chronofix-mark@.timer chronofix-mark@.service chronofix-catchup@.service; do
        [ -f "$units/$unit" ] || fail "the install lacks $unit"
    done
    for unit in chronofix-mark@.service chronofix-catchup@.service; do
        exec_line=$(values_of "$unit" ExecStart)
        [[ $exec_line == "$binary "* ]] || fail "$unit runs '$exec_line', not the installed binary"
        ! grep -q '@CHRONOFIX_' "$units/$unit" || fail "$unit keeps a placeholder of the install"
    done
    # The catch-up's backups go to the directory systemd makes it, closed to
    # others: --backups names %S (/var/lib) and its StateDirectory.
    exec_line=$(values_of chronofix-catchup@.service ExecStart)
    state=$(values_of chronofix-catchup@.service StateDirectory)
    [[ $exec_line == *" --backups %S/$state "* ]] ||
        fail "the catch-up's '$exec_line' keeps no backup in its state directory '$state'"
    [ "$(values_of chronofix-catchup@.service StateDirectoryMode)" == 0700 ] ||
        fail "the catch-up's state directory is not closed to others (StateDirectoryMode)"
    # A lock held by another run (75) is no mark.
    ! grep -q '^SuccessExitStatus=.*75' "$units/chronofix-mark@.service" ||
        fail "the mark counts 75 as success"
    verify_quietly "./chronofix-mark@$instance.timer" "./chronofix-mark@$instance.service" \
        "./chronofix-catchup@$instance.service"
    echo "systemd-analyze verify accepts the units for $games"
    ;;
security)
    for service in mark catchup; do
        unit=chronofix-$service@$instance.service
        rated=$(cd "$units" && systemd-analyze security --offline=true "./$unit" 2>&1) ||
            fail "systemd-analyze security failed on $unit:"$'\n'"$rated"
        level=$(sed -nE 's/.*Overall exposure level for .*: ([0-9]+\.[0-9]+) .*/\1/p' <<<"$rated")
        [ -n "$level" ] || fail "no exposure level for $unit in:"$'\n'"$rated"
        awk -v l="$level" 'BEGIN { exit !(l <= 2.0) }' ||
            fail "$unit is rated $level, above 2.0:"$'\n'"$(grep '✗' <<<"$rated")"
        echo "$unit: exposure $level"
    done
    ;;
binding)
    # The ini block of the README's part on the board's service that follows
    # the line naming the unit's `systemctl edit`, up to the closing fence.
    readme_dropin() {
        awk -v unit="$1" '
            /^#+ A board whose own service is down/ { part = 1 }
            part && index($0, "systemctl edit " unit) { armed = 1; next }
            armed && /^```ini$/ { inside = 1; next }
            inside && /^```$/ { exit }
            inside { print }' "$top/README.md"
    }
    # The same block in the manual, its roff escapes undone.
    manual_dropin() {
        awk -v unit="$1" '
            { line = $0; gsub(/\\-/, "-", line) }
            /^The timer measures the machine/ { part = 1 }
            part && index(line, "systemctl edit " unit) { armed = 1; next }
            armed && /^\.EX$/ { inside = 1; next }
            inside && /^\.EE$/ { exit }
            inside { print line }' "$top/doc/chronofix.1"
    }
    printf '[Unit]\nDescription=The board (a stand-in)\n\n[Service]\nExecStart=/bin/true\n' \
        >"$units/bbs.service"
    for unit in chronofix-mark@srv-bbs-doors-vantorra.timer \
        chronofix-catchup@srv-bbs-doors-vantorra.service; do
        dropin=$(readme_dropin "$unit")
        grep -q '^BindsTo=bbs.service$\|^PartOf=bbs.service$' <<<"$dropin" ||
            fail "the README's drop-in for $unit binds nothing to bbs.service:"$'\n'"$dropin"
        [ "$(manual_dropin "$unit")" == "$dropin" ] ||
            fail "the manual's drop-in for $unit is not the README's"
        ours=${unit/srv-bbs-doors-vantorra/$instance}
        mkdir -p "$units/$ours.d"
        printf '%s\n' "$dropin" >"$units/$ours.d/board.conf"
    done
    verify_quietly "./chronofix-mark@$instance.timer" "./chronofix-mark@$instance.service" \
        "./chronofix-catchup@$instance.service" ./bbs.service
    # verify reads the drop-ins: one that binds to a unit that does not exist
    # is refused.
    sed -i 's/^BindsTo=bbs.service$/BindsTo=no-such-board.service/' \
        "$units/chronofix-mark@$instance.timer.d/board.conf"
    if (cd "$units" && systemd-analyze verify "./chronofix-mark@$instance.timer" >/dev/null 2>&1); then
        fail "systemd-analyze verify did not read the drop-in of chronofix-mark@$instance.timer"
    fi
    echo "systemd-analyze verify accepts the units bound to the board's service"
    ;;
caps)
    # The bounding set of a unit's lines, as setpriv takes it.
    bounding_set() {
        local caps
        caps=$(values_of "$1" CapabilityBoundingSet | tr ' ' '\n' | sed -n 's/^CAP_//p' |
            tr '[:upper:]' '[:lower:]' | sort -u | sed 's/^/+/' | paste -sd,)
        echo "-all,$caps"
    }
    door_games
    as_unit() {
        local unit=$1
        shift
        setpriv --bounding-set "$(bounding_set "$unit")" --inh-caps=-all --no-new-privs \
            "$binary" "$@"
    }
    as_unit chronofix-mark@.service --mark -C "$games" ||
        fail "--mark with the mark unit's capabilities ended with $?"
    as_unit chronofix-catchup@.service --add 1 --yes --quiet --backup "$scratch/backup-root/run" \
        -C "$games" >/dev/null || fail "a shift with the catch-up unit's capabilities ended with $?"
    [ -z "$(ls "$games"/VNT*.REC 2>/dev/null)" ] || fail "the shift left the record files"
    [ -n "$(ls "$scratch/backup-root/run"/VNT*.REC)" ] || fail "the backup holds no record file"
    for file in "$games"/VNT*.DAT; do
        kept=$(stat -c '%U:%G %a' "$file")
        want="nobody:nogroup 640"
        [[ $file == */VNT01.DAT ]] && want="nobody:nogroup 2640"
        [ "$kept" == "$want" ] || fail "$file is $kept after the run, not $want"
    done
    kept=$(stat -c '%U:%G' "$games/.chronofix-mark")
    [ "$kept" == nobody:nogroup ] || fail "the mark is $kept's, not the games' owner's"
    cmp -s "$top/examples/games/VNT01.DAT" "$games/VNT01.DAT" && fail "the shift left VNT01.DAT as it was"
    echo "the units' capabilities keep owners and modes"
    ;;
syscalls)
    # A group of the filter, @name, as the system calls in it.
    calls_of() {
        local item
        systemd-analyze syscall-filter "$1" | tail -n +2 | sed 's/^ *//' | grep -v '^#\|^$' |
            while read -r item; do
                if [[ $item == @* ]]; then calls_of "$item"; else echo "$item"; fi
            done
    }
    # The filter's lines in order: the first lets through only what it
    # names, a later one adds, one with ~ takes away.
    for service in chronofix-mark@.service chronofix-catchup@.service; do
        allowed=$scratch/allowed.$service
        mapfile -t lines < <(values_of "$service" SystemCallFilter)
        [ "${#lines[@]}" -gt 0 ] || fail "$service has no SystemCallFilter="
        [[ ${lines[0]} != "~"* ]] || fail "$service's first SystemCallFilter= is no list of what may run"
        : >"$allowed"
        for line in "${lines[@]}"; do
            names=()
            for item in ${line#\~}; do
                if [[ $item == @* ]]; then
                    mapfile -t -O "${#names[@]}" names < <(calls_of "$item")
                else
                    names+=("$item")
                fi
            done
            if [[ $line == "~"* ]]; then
                grep -vxF -f <(printf '%s\n' "${names[@]}") "$allowed" >"$allowed.new" || true
                mv "$allowed.new" "$allowed"
            else
                printf '%s\n' "${names[@]}" >>"$allowed"
            fi
        done
    done
    door_games
    runs=("chronofix-mark@.service:--mark -C $games"
        "chronofix-catchup@.service:--add 1 --yes --quiet --backup $scratch/backup-root/run -C $games"
        "chronofix-catchup@.service:--report -C $games")
    for run in "${runs[@]}"; do
        service=${run%%:*}
        read -ra words <<<"${run#*:}"
        strace -f -qq -o "$scratch/trace" "$binary" "${words[@]}" >/dev/null ||
            fail "chronofix ${words[*]} under strace ended with $?"
        calls=$(sed -nE 's/^[0-9]+ +([a-z_0-9]+)\(.*/\1/p' "$scratch/trace" | sort -u)
        [ -n "$calls" ] || fail "strace saw no system call of chronofix ${words[*]}"
        barred=$(grep -vxF -f "$scratch/allowed.$service" <<<"$calls" || true)
        [ -z "$barred" ] || fail "chronofix ${words[*]} makes calls that $service bars: $barred"
    done
    echo "every system call of a mark, a shift and a report passes the units' filters"
    ;;
*)
    fail "unknown check '$check'"
    ;;
esac
