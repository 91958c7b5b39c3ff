#!/usr/bin/env bash
# Checks that every tracked C and C++ file is laid out as .clang-format says,
# and names each file that strays. `scripts/check-format.sh --fix` rewrites
# them in place instead. The layout is that of clang-format 14; another
# version may break lines differently, so the check insists on it.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=clang-format-14
if ! command -v "$tool" >/dev/null; then
    echo "check-format: $tool is missing; scripts/install-deps.sh installs it" >&2
    exit 2
fi
mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h' '*.hpp')
if [ "${1:-}" = --fix ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi
"$tool" --dry-run --Werror "${files[@]}"
