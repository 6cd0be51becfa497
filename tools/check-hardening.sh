#!/usr/bin/env bash
# Checks that a binary carries the hardening a program that root runs needs,
# by its format:
#   ELF: immediate binding, full RELRO, position independence (type DYN), the
#        stack protector and fortified libc calls.
#   PE (the MinGW-w64 build): address space layout randomisation with a 64-bit
#        base and the relocations it needs (DYNAMIC_BASE, HIGH_ENTROPY_VA, a
#        .reloc section), no execution of data (NX_COMPAT), the stack
#        protector; fortified calls where the code makes any.
#   tools/check-hardening.sh BINARY
set -euo pipefail
binary=$1
bad=0
fail() {
    echo "check-hardening: $binary: $1" >&2
    bad=1
}

check_elf() {
    local dynamic headers symbols others
    dynamic=$(readelf --dynamic --wide "$binary")
    headers=$(readelf --file-header --program-headers --wide "$binary")
    symbols=$(readelf --dyn-syms --wide "$binary")

    grep -qE '\(BIND_NOW\)|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "no immediate binding (-z now)"
    grep -q 'GNU_RELRO' <<<"$headers" || fail "no RELRO segment (-z relro)"
    grep -qE 'Type:[[:space:]]+DYN' <<<"$headers" || fail "not position-independent (ELF type is not DYN)"
    grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
    # The fortified calls: __memcpy_chk, __read_chk, ... and the checked open
    # (__open_2), whichever of them the code's calls turned into. Not a pipe
    # into grep -q: under pipefail, the first grep could die of SIGPIPE when
    # the second stops at its match, and the check then failed one time in
    # forty.
    others=$(grep -v __stack_chk_fail <<<"$symbols")
    grep -qE ' (__[a-z0-9_]+_chk|__open(at)?(64)?_2)(@|$)' <<<"$others" ||
        fail "no fortified libc call (__*_chk, __open_2)"
    ((bad == 0)) && echo "check-hardening: $binary: bind now, RELRO, PIE, stack protector, fortify"
}

# A static MinGW-w64 program imports nothing of libssp: the stack protector
# and the fortified calls are its own functions, seen in the symbol table (so
# the binary must not be stripped). The PE linker has no RELRO, and imports
# are bound at load time.
check_pe() {
    local headers sections symbols fortified
    headers=$(objdump --private-headers "$binary")
    sections=$(objdump --section-headers "$binary")
    symbols=$(objdump --syms "$binary")

    grep -qE '^Magic[[:space:]]+020b' <<<"$headers" || fail "not a 64-bit image (PE32+)"
    local flag
    for flag in DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT; do
        grep -qE "^[[:space:]]+$flag\$" <<<"$headers" || fail "DllCharacteristics lack $flag"
    done
    grep -qE '^[[:space:]]*[0-9]+ \.reloc ' <<<"$sections" ||
        fail "no .reloc section: the image cannot be moved (--dynamicbase)"
    grep -qE ' __stack_chk_fail$' <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
    ((bad == 0)) || return 0
    # The C library of MinGW-w64 fortifies only the string and memory calls
    # whose sizes the compiler cannot prove; code that makes none has none.
    fortified=$(grep -cE ' __(mem|mempcpy|str|strn|wcs|sn?printf|vsn?printf|gets)[a-z]*_chk$' \
        <<<"$symbols" || true)
    echo "check-hardening: $binary: dynamic base, high-entropy VA, relocations, NX, stack protector;" \
         "$fortified fortified call(s)"
}

case $(head -c 4 "$binary" | od -An -tx1 | tr -d ' \n') in
    7f454c46) check_elf ;;
    4d5a*) check_pe ;;
    *) fail "neither an ELF nor a PE image" ;;
esac
exit $bad
