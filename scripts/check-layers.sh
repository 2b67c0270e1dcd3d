#!/usr/bin/env bash
# Fails when a file under src/<folder>/ includes a header of a folder its CMake target does not
# link (directly or through another folder): dependencies point one way, downwards.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A direct
folders=()
for dir in src/*/; do
    folder=$(basename "$dir")
    folders+=("$folder")
    # nuvo_<folder> libraries named in the folder's CMakeLists, without its own and the helpers.
    direct[$folder]=$(grep -ho 'nuvo_[a-z_]*' "$dir/CMakeLists.txt" | sed 's/^nuvo_//' \
        | sed 's/^richtext_printing$/richtext/' \
        | { grep -vx -e add_library -e embed_version -e "$folder" -e '.*_key_length' || true; } \
        | sort -u \
        | tr '\n' ' ')
done

reachable() {
    local -A seen=()
    local queue=("$1") next
    while ((${#queue[@]})); do
        next=${queue[0]}
        queue=("${queue[@]:1}")
        for dep in ${direct[$next]:-}; do
            [[ -n ${seen[$dep]:-} ]] && continue
            seen[$dep]=1
            queue+=("$dep")
        done
    done
    echo "${!seen[@]}"
}

failures=0
for folder in "${folders[@]}"; do
    allowed=" $folder $(reachable "$folder") "
    while IFS=: read -r file line include; do
        target=${include#*\"}
        target=${target%%/*}
        [[ " ${folders[*]} " == *" $target "* ]] || continue
        if [[ $allowed != *" $target "* ]]; then
            echo "check-layers: $file:$line includes $target/, which nuvo_$folder does not link" >&2
            failures=$((failures + 1))
        fi
    done < <(grep -n '^#include "[a-z_-]*/' -r "src/$folder" --include='*.h' --include='*.cpp' || true)
done
if ((failures)); then
    exit 1
fi
echo "check-layers: every src/ folder includes only the folders it links"
