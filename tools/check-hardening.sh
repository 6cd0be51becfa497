#!/usr/bin/env bash
# Checks that a binary carries the hardening a program that root runs needs:
# immediate binding, full RELRO, position independence (an ELF of type DYN),
# the stack protector and fortified libc calls.
#   tools/check-hardening.sh BINARY
set -euo pipefail
binary=$1
bad=0
fail() {
    echo "check-hardening: $binary: $1" >&2
    bad=1
}
dynamic=$(readelf --dynamic --wide "$binary")
headers=$(readelf --file-header --program-headers --wide "$binary")
symbols=$(readelf --dyn-syms --wide "$binary")

grep -qE '\(BIND_NOW\)|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "no immediate binding (-z now)"
grep -q 'GNU_RELRO' <<<"$headers" || fail "no RELRO segment (-z relro)"
grep -qE 'Type:[[:space:]]+DYN' <<<"$headers" || fail "not position-independent (ELF type is not DYN)"
grep -q '__stack_chk_fail' <<<"$symbols" || fail "no stack protector (__stack_chk_fail)"
# The fortified calls: __memcpy_chk, __read_chk, ... and the checked open
# (__open_2), whichever of them the code's calls turned into. Not a pipe into
# grep -q: under pipefail, the first grep could die of SIGPIPE when the second
# stops at its match, and the check then failed one time in forty.
others=$(grep -v __stack_chk_fail <<<"$symbols")
grep -qE ' (__[a-z0-9_]+_chk|__open(at)?(64)?_2)(@|$)' <<<"$others" ||
    fail "no fortified libc call (__*_chk, __open_2)"
((bad == 0)) && echo "check-hardening: $binary: bind now, RELRO, PIE, stack protector, fortify"
exit $bad
