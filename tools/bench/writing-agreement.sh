#!/usr/bin/env bash
# Prints how the reference centre's writing bands agree with people's bands on
# scored essays, with folds grouped by prompt (the model is refitted without
# each fold's prompts), each figure beside the baseline of answering the mean
# band, per task and overall; then the spread among real essays of the
# measures that tell a text that is not an essay. With --write it also stores
# the model fitted on all the essays in reference-centre/data/writing-model.json.
# Usage: tools/bench/writing-agreement.sh [ESSAYS.jsonl] [--write]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_BUILD_DIR:-$root/build-bench}"
essays="${1:-$root/../shared/scored-essays/essays.jsonl}"
[ -f "$essays" ] || { echo "no scored essays at $essays; name the file" >&2; exit 2; }

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=OFF -DDIRAZ_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 diraz_fit_writing_model >/dev/null
args=("$essays")
[ "${2:-}" = "--write" ] && args+=(--write "$root/reference-centre/data/writing-model.json")
"$build/reference-centre/diraz_fit_writing_model" "${args[@]}"
