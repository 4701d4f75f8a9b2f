#!/usr/bin/env bash
# Formats every C++ source of the tree by .clang-format. With --check it changes nothing and fails
# naming the files that are not formatted. The format is clang-format 14's (Debian 12's package):
# another version may break some lines elsewhere.
set -euo pipefail
cd "$(dirname "$0")/.."
format=clang-format-14
command -v "$format" >/dev/null || format=clang-format
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--check" ]; then
    "$format" --dry-run -Werror "${sources[@]}"
else
    printf '%s\0' "${sources[@]}" | xargs -0 -n 50 -P "$(nproc)" "$format" -i
fi
