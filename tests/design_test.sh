#!/usr/bin/env bash
# The documents against the tree: every file doc/ names by its folder
# (`store/transaction.h`) and every file a comment points to is there, and
# design.md's table of folders names every folder the top CMakeLists.txt
# builds, each system's folder of platform/, and no folder that is gone.
#   tests/design_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
doc=doc/design.md
bad=0
mapfile -t named < <(grep -E '^\| `' "$doc" | grep -oE '`[a-z_/]+/`' | tr -d '`')
for folder in "${named[@]}"; do
    if [[ ! -d $folder ]]; then
        echo "$doc names the folder $folder, which is not there" >&2
        bad=1
    fi
done
for folder in $(sed -nE 's/^ *add_subdirectory\(([a-z]+)\)$/\1/p' CMakeLists.txt); do
    if ! printf '%s\n' "${named[@]}" | grep -qx "$folder/"; then
        echo "$doc: the table of folders does not name $folder/" >&2
        bad=1
    fi
done
# Each system's half of the platform (platform/posix/, platform/windows/) is
# a row of its own.
for folder in platform/*/; do
    if ! printf '%s\n' "${named[@]}" | grep -qx "$folder"; then
        echo "$doc: the table of folders does not name $folder" >&2
        bad=1
    fi
done
# Every file a document of doc/ names by its folder, and every file a comment
# of the code points to, is there.
top=$(ls -d */ | tr -d / | paste -sd'|')
while IFS=: read -r where path; do
    if [[ ! -e $path ]]; then
        echo "$where names $path, which is not there" >&2
        bad=1
    fi
done < <(
    for d in doc/*.md; do
        grep -oE '`[a-z_]+/[A-Za-z0-9_./-]+\.[a-z0-9]+`' "$d" | tr -d '`' | sed "s|^|$d:|"
    done
    git ls-files '*.cpp' '*.h' '*.sh' '*.cmake' 'CMakeLists.txt' 2>/dev/null |
        xargs grep -HoE '(//|#) .*' |
        grep -oE "^[^:]+:|[^A-Za-z0-9_./-]($top)/[A-Za-z0-9_/-]+\.(h|cpp|md|sh|cmake|in|py|1)\b" |
        awk '/:$/ {file=$0; next} {sub(/^[^a-z]/, ""); print file $0}'
)
exit $bad
