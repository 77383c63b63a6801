#!/usr/bin/env bash
# Prints the host benchmarks side by side in one run: start-up and memory of the
# application against a bare GTK window with a web view on its own scheme, raw bytes
# page-bound and host-bound across the command bridge, and the JSON round trip.
# Starts its own Xvfb when DISPLAY is unset (e2e/display.mjs).
# Usage: tools/bench/host.sh [startup-rounds] [transfer-rounds]
# DIRAZ_BENCH_APP names another build of the executable to measure (a prototype).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_HOST_BUILD_DIR:-$root/build-bench-host}"

# Without a display, the whole script runs again under an Xvfb of its own, with no
# window manager, so that both windows map the same bare way.
if [ -z "${DISPLAY:-}" ]; then
  exec node "$root/e2e/display.mjs" --no-window-manager -- bash "$0" "$@"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=ON \
  -DDIRAZ_BUILD_TESTS=OFF -DDIRAZ_BUILD_CENTRE=OFF >/dev/null
ninja -C "$build" -j2 corvantel-diraz >/dev/null
# The comparison programs build in the same tree when host/bench adds them, else on their own.
if grep -q diraz_bare_window "$build/build.ninja"; then
  ninja -C "$build" -j2 diraz_bare_window diraz_startup_probe >/dev/null
  startup="$build/host/bench/startup"
else
  startup="$build/startup-bench"
  cmake -S "$root/host/bench/startup" -B "$startup" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  ninja -C "$startup" -j2 >/dev/null
fi
if [ ! -d "$root/e2e/node_modules/selenium-webdriver" ]; then
  npm --prefix "$root/e2e" ci --no-audit --no-fund >/dev/null
fi

node "$root/tools/bench/host.mjs" "${DIRAZ_BENCH_APP:-$build/corvantel-diraz}" "$startup/diraz_bare_window" \
  "$startup/diraz_startup_probe" "${1:-15}" "${2:-5}" 2> >(grep -v -e "a11y bus" -e '^$' >&2)
