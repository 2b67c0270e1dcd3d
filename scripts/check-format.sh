#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the repository's .clang-format; lists the files.
# Fix with: git ls-files '*.cpp' '*.h' | xargs clang-format-14 -i
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
clang_format=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$clang_format" >/dev/null; then
    echo "check-format: $clang_format is missing (scripts/deps.sh installs it)" >&2
    exit 2
fi
differing=()
while IFS= read -r -d '' file; do
    if ! "$clang_format" --style=file --dry-run --Werror "$file" >/dev/null 2>&1; then
        differing+=("$file")
    fi
done < <(git ls-files -z -- '*.cpp' '*.h')
if ((${#differing[@]})); then
    printf 'check-format: %d files differ from .clang-format:\n' "${#differing[@]}" >&2
    printf '  %s\n' "${differing[@]}" >&2
    exit 1
fi
echo "check-format: every tracked C++ file matches .clang-format"
