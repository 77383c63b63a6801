#!/usr/bin/env bash
# Prints the reference centre's replies to an honest candidate (an upload every 0.7 s)
# on an idle centre and beside each hostile or careless client, side by side: 1,000
# slow connections, 1,200 idle ones, 20 clients flooding header lines and 20 flooding
# chunked bodies, bodies nested 90,000 deep, over-long essays and guessed access codes,
# with the centre's peak memory. Exits non-zero when an honest upload failed, the centre
# ended, an acknowledged answer was lost or the centre grew past 300 MB.
# Usage: tools/bench/centre-hostile.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_CENTRE_LOAD_BUILD_DIR:-$root/build-bench-centre-load}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=OFF \
  -DDIRAZ_BUILD_TESTS=OFF -DDIRAZ_BUILD_CENTRE=ON >/dev/null
ninja -C "$build" -j2 diraz-reference-centre >/dev/null

echo "Load average before: $(cut -d" " -f1-3 /proc/loadavg)"
echo "CPU: $(lscpu | sed -n 's/^Model name:[[:space:]]*//p'), $(nproc) cores"
node "$root/reference-centre/tools/hostile.mjs" "$build/diraz-reference-centre"
echo "Load average after: $(cut -d" " -f1-3 /proc/loadavg)"
