#!/usr/bin/env bash
# Prints the reference centre's writing assessor on a 400-word essay with nine
# misspelt words, side by side with the same process only reading the essay:
# the medians of cold runs (every spelling correction computed) and warm runs
# (corrections remembered, as on a later read of the same assessment), in each
# feedback language, against the 50 ms goal. Wall-clock and processor time are
# both shown: on a busy machine the wall clock also counts other processes' turns.
# Usage: tools/bench/assessor.sh [runs]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_BUILD_DIR:-$root/build-bench}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=OFF -DDIRAZ_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 diraz_assessor_bench >/dev/null
"$build/reference-centre/diraz_assessor_bench" "$root/reference-centre/bench/essay-400.txt" "${1:-31}"
