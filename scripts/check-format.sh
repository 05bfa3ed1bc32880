#!/usr/bin/env bash
# Checks that every C++ source file of the checkout (tracked or new, not ignored) is as
# clang-format 14 with the repository's .clang-format writes it, and names each one that is
# not. Exits 1 when any differs, 2 when clang-format 14 is missing.
#   scripts/check-format.sh          check
#   scripts/check-format.sh --fix    rewrite the files that differ
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
[[ ${1:-} == --fix ]] && fix=1

format=
for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null 2>&1 &&
        "$candidate" --version | grep -q 'version 14\.'; then
        format=$candidate
        break
    fi
done
if [[ -z $format ]]; then
    echo "clang-format 14 is missing (Debian package clang-format-14)" >&2
    exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' |
        while read -r f; do [[ -f $f ]] && printf '%s\n' "$f"; done)
else
    mapfile -t files < <(find . -path ./build -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) \
        -print | sed 's|^\./||' | sort)
fi

if [[ ${#files[@]} -eq 0 ]]; then
    echo "formatting: no C++ files found" >&2
    exit 2
fi

# One clang-format for all files; it names each file that differs in its diagnostics.
status=0
report=$("$format" --style=file --dry-run --Werror "${files[@]}" 2>&1) || status=$?
mapfile -t unformatted < <(printf '%s\n' "$report" |
    sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*\[-Wclang-format-violations\]$/\1/p' | sort -u)
if [[ $status -ne 0 && ${#unformatted[@]} -eq 0 ]]; then
    printf '%s\n' "$report" >&2
    echo "$format failed" >&2
    exit 2
fi

if [[ ${#unformatted[@]} -eq 0 ]]; then
    echo "formatting: ${#files[@]} files as clang-format writes them"
    exit 0
fi
if [[ $fix -eq 1 ]]; then
    "$format" -i --style=file "${unformatted[@]}"
    printf 'reformatted: %s\n' "${unformatted[@]}"
    exit 0
fi
printf 'not formatted: %s\n' "${unformatted[@]}" >&2
echo "Run scripts/check-format.sh --fix (clang-format 14, the repository's .clang-format)." >&2
exit 1
