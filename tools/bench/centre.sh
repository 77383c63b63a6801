#!/usr/bin/env bash
# Prints the centre relay benchmarks side by side in one run: the centre_call round
# trip from the page against curl and the relay alone, 200 concurrent calls, media_fetch
# of a 5 MiB recording and of a 160 MiB file into the page with the host's peak memory,
# and the relay's download of that file against libcurl and curl writing it to /dev/null.
# The harness starts its own Xvfb when DISPLAY is unset.
# Usage: tools/bench/centre.sh [sequential-calls] [5-MiB-rounds] [160-MiB-rounds]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_CENTRE_BUILD_DIR:-$root/build-bench-centre}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=ON \
  -DDIRAZ_BUILD_CENTRE=ON >/dev/null
ninja -C "$build" -j2 corvantel-diraz diraz-reference-centre diraz_relay_bench >/dev/null
if [ ! -d "$root/e2e/node_modules/selenium-webdriver" ]; then
  npm --prefix "$root/e2e" ci --no-audit --no-fund >/dev/null
fi

DIRAZ_BINARY="${DIRAZ_BENCH_APP:-$build/corvantel-diraz}" node "$root/e2e/bench/centre.mjs" \
  "$build/diraz-reference-centre" "$build/host/bench/diraz_relay_bench" \
  "${1:-500}" "${2:-15}" "${3:-3}" 2> >(grep -v -e "a11y bus" -e '^$' >&2)
