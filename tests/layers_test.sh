#!/usr/bin/env bash
# The product's folders, bottom up: platform, transaction, runtime, then
# console, clock and store side by side, then driver. A folder may include itself and the folders
# below it, never one beside or above it, so no include can close a loop.
# Each system's half of the platform (platform/posix/, platform/windows/)
# sits below platform/'s interface: it may include platform/, and nothing
# but itself includes it, so the layers above see only the neutral headers.
#   tests/layers_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
declare -A allowed=(
    [platform]="platform"
    [platform/posix]="platform/posix platform"
    [platform/windows]="platform/windows platform"
    [transaction]="transaction platform"
    [runtime]="runtime transaction platform"
    [console]="console runtime transaction platform"
    [clock]="clock runtime transaction platform"
    [store]="store runtime transaction platform"
    [driver]="driver console clock store runtime transaction platform"
)
bad=0
for folder in "${!allowed[@]}"; do
    while IFS= read -r line; do
        file=${line%%:*}
        included=$(sed -E 's/.*#include "(.+)\/[^/"]+".*/\1/' <<<"$line")
        if [[ " ${allowed[$folder]} " != *" $included "* ]]; then
            echo "$file includes $included/, which is not below $folder/" >&2
            bad=1
        fi
    done < <(grep -HE '^#include "[^"]+/' "$folder"/*.cpp "$folder"/*.h 2>/dev/null || true)
done
# The interface of the platform names no system's header or type, so every
# layer above builds wherever a system's half of the platform does.
posix='#include <(sys/|unistd\.h|fcntl\.h|termios\.h|dirent\.h|pwd\.h|grp\.h|poll\.h|pthread\.h|signal\.h|csignal)'
types='\b(struct stat|termios|uid_t|gid_t|pid_t|sigset_t|mode_t|off_t|ssize_t|DIR)\b'
while IFS= read -r line; do
    echo "platform's interface names a POSIX header or type: $line" >&2
    bad=1
done < <(grep -HnE "$posix" platform/*.h; grep -HnE "$types" platform/*.h | grep -vE '^[^:]+:[0-9]+: *//')
if grep -rlE 'file\(GLOB' --include=CMakeLists.txt . | grep -v '^./build' ; then
    echo "a CMake file finds its sources by file(GLOB ...): list them" >&2
    bad=1
fi
exit $bad
