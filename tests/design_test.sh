#!/usr/bin/env bash
# doc/design.md against the tree: every file it names by its folder
# (`store/transaction.h`) is there, and its table of folders names every
# folder the top CMakeLists.txt builds and no folder that is gone.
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
while IFS= read -r path; do
    if [[ ! -e $path ]]; then
        echo "$doc names $path, which is not there" >&2
        bad=1
    fi
done < <(grep -oE '`[a-z_]+/[A-Za-z0-9_./-]+\.[a-z0-9]+`' "$doc" | tr -d '`' | sort -u)
exit $bad
