#!/usr/bin/env bash
# Prints the reference centre's load and durability figures side by side in one run:
# rooms of several sizes uploading at the pace of typing (p50/p99 reply times, errors,
# acknowledged answers missing afterwards), the largest room pushed against the centre
# and against a bare HTTP server with a fixed JSON reply under the same driver, and a
# long run's resident memory, printed once a minute with the answers acknowledged so far.
# Usage: tools/bench/centre-load.sh [--long-only] [seconds-per-run] [long-run-seconds] [room sizes]
#   --long-only: only the long run, with the largest room (a 10-minute memory run of 300
#   candidates: tools/bench/centre-load.sh --long-only 0 600 300)
set -euo pipefail

long_only=()
if [ "${1:-}" = "--long-only" ]; then
  long_only=(--long-only)
  shift
fi

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_CENTRE_LOAD_BUILD_DIR:-$root/build-bench-centre-load}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=OFF \
  -DDIRAZ_BUILD_TESTS=OFF -DDIRAZ_BUILD_CENTRE=ON >/dev/null
ninja -C "$build" -j2 diraz-reference-centre diraz_centre_bare_server >/dev/null

echo "Load average before: $(cut -d" " -f1-3 /proc/loadavg)"
echo "CPU: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p'), $(nproc) cores"
node "$root/reference-centre/tools/load.mjs" "${long_only[@]}" "$build/diraz-reference-centre" \
  "$build/reference-centre/diraz_centre_bare_server" "${1:-60}" "${2:-600}" "${3:-50,150,300}"
echo "Load average after: $(cut -d" " -f1-3 /proc/loadavg)"
