# bash completion for chronofix                          -*- shell-script -*-
#
# Every option of chronofix: a new option is one word in one of these lists.
_chronofix_flags='--report --yes --quiet --mark --help -h --version'
_chronofix_directory_options='--directory -C --backup --backups --restore'
_chronofix_add_options='--add'
# Options whose value is a number: nothing to offer but the user's digits.
_chronofix_number_options='--keep'
# The words --add takes besides a number.
_chronofix_add_words='elapsed downtime'

_chronofix() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # bash splits --add=elapsed into "--add" "=" "elapsed" (= is one of
    # COMP_WORDBREAKS): the option is then the word before the "=".
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    local word
    for word in $_chronofix_directory_options; do
        if [[ $prev == "$word" ]]; then
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
        fi
    done
    for word in $_chronofix_number_options; do
        if [[ $prev == "$word" ]]; then
            COMPREPLY=()
            return
        fi
    done
    for word in $_chronofix_add_options; do
        if [[ $prev == "$word" ]]; then
            mapfile -t COMPREPLY < <(compgen -W "$_chronofix_add_words" -- "$cur")
            return
        fi
    done
    mapfile -t COMPREPLY < <(compgen -W "$_chronofix_flags $_chronofix_directory_options \
$_chronofix_add_options $_chronofix_number_options" -- "$cur")
}
complete -F _chronofix chronofix
