#!/usr/bin/env bash
# Fails when a C++ file of the host or the reference centre differs from what
# clang-format makes of it with the checked-in .clang-format; `tools/check-format.sh
# --fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -E '^(host|reference-centre)/')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
else
  clang-format --dry-run -Werror "${files[@]}"
fi
