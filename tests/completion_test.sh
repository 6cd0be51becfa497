#!/usr/bin/env bash
# The bash completion offers every option that --help lists and no other,
# the words --add takes after it, and directories after -C and --directory:
#   tests/completion_test.sh CHRONOFIX_BINARY COMPLETION_FILE
set -euo pipefail
binary=$1
# shellcheck source=/dev/null
source "$2"
bad=0
fail() {
    echo "completion: $1" >&2
    bad=1
}

# Completes the words of a command line whose last word is being typed.
complete_line() {
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _chronofix
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

# The options as --help lists them: the words that begin with a dash on the
# lines of its option list.
listed=$("$binary" --help | grep -E '^ +-' | grep -oE '(^| )--?[A-Za-z][A-Za-z-]*' |
    tr -d ' ' | sort -u)
offered=$(complete_line "chronofix " | sort -u)
[ -n "$listed" ] || fail "no option found in --help"
[ "$listed" == "$offered" ] ||
    fail "offers $(echo "$offered" | tr '\n' ' ')but --help lists $(echo "$listed" | tr '\n' ' ')"

[ "$(complete_line "chronofix --rep")" == "--report" ] || fail "--rep does not complete to --report"
for word in elapsed downtime; do
    grep -qx $word <<<"$(complete_line "chronofix --add ")" || fail "--add does not offer $word"
done
grep -qx elapsed <<<"$(complete_line "chronofix --add =")" || fail "--add= does not offer elapsed"
[ "$(complete_line "chronofix --add = el")" == "elapsed" ] || fail "--add=el does not complete"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/games" "$scratch/gear"
touch "$scratch/gamesfile"
for option in -C --directory --backup --backups; do
    got=$(complete_line "chronofix $option $scratch/ga")
    [ "$got" == "$scratch/games" ] || fail "$option $scratch/ga offers '$got', not the directory only"
done
[ -z "$(complete_line "chronofix --keep ")" ] || fail "--keep offers words, not a number"
got=$(complete_line "chronofix --report --directory = $scratch/ge")
[ "$got" == "$scratch/gear" ] || fail "--directory=$scratch/ge offers '$got'"
((bad == 0)) && echo "completion: every option of --help, elapsed, directories"
exit $bad
