#!/usr/bin/env bash
# Turns the place of a "Runtime error NNN at SSSS:OOOO." message back into the
# source file and line of the failed check: tools/where.sh SSSS:OOOO
# The segment is the CRC-16/CCITT-FALSE of the file's path from the top of the
# tree, the offset the line (runtime/place.cpp).
set -euo pipefail
export LC_ALL=C
if [[ $# -ne 1 || ! $1 =~ ^[0-9A-Fa-f]{4}:[0-9A-Fa-f]{4}$ ]]; then
    echo "usage: $0 SSSS:OOOO" >&2
    exit 2
fi
segment=$(( 16#${1%%:*} ))
line=$(( 16#${1##*:} ))
top=$(cd "$(dirname "$0")/.." && pwd)

crc16() {
    local text=$1 crc=0xFFFF i bit code
    for (( i = 0; i < ${#text}; i++ )); do
        printf -v code '%d' "'${text:i:1}"
        crc=$(( crc ^ (code << 8) ))
        for (( bit = 0; bit < 8; bit++ )); do
            if (( crc & 0x8000 )); then
                crc=$(( ((crc << 1) ^ 0x1021) & 0xFFFF ))
            else
                crc=$(( (crc << 1) & 0xFFFF ))
            fi
        done
    done
    echo "$crc"
}

found=0
cd "$top"
while IFS= read -r file; do
    file=${file#./}
    if (( $(crc16 "$file") == segment )); then
        echo "$file:$line"
        found=1
    fi
done < <(find driver store clock runtime console platform tests bench \
              -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
if (( ! found )); then
    echo "no source file has segment ${1%%:*}" >&2
    exit 1
fi
