#!/usr/bin/env bash
# Prints the host benchmarks side by side in one run: start-up and memory of the
# application against a bare GTK window with a web view on its own scheme, raw bytes
# page-bound and host-bound across the command bridge, and the JSON round trip.
# Starts its own Xvfb when DISPLAY is unset.
# Usage: tools/bench/host.sh [startup-rounds] [transfer-rounds]
# DIRAZ_BENCH_APP names another build of the executable to measure (a prototype).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_HOST_BUILD_DIR:-$root/build-bench-host}"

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

xvfb_pid=""
cleanup() { if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi; }
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 120 180); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then export DISPLAY=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
  done
  [ -n "${DISPLAY:-}" ] || { echo "could not start Xvfb" >&2; exit 1; }
fi

node "$root/tools/bench/host.mjs" "${DIRAZ_BENCH_APP:-$build/corvantel-diraz}" "$startup/diraz_bare_window" \
  "$startup/diraz_startup_probe" "${1:-15}" "${2:-5}" 2> >(grep -v -e "a11y bus" -e '^$' >&2)
