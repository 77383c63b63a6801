#!/usr/bin/env bash
# Prints library_save of a generated 10 MiB and 40 MiB library side by side
# with the physical floor (write + fsync + rename of the same bytes) and the
# ratio. Usage: tools/bench/library_save.sh [rounds]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${DIRAZ_BENCH_BUILD_DIR:-$root/build-bench}"
rounds="${1:-9}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDIRAZ_BUILD_APP=OFF -DDIRAZ_BUILD_TESTS=OFF >/dev/null
ninja -C "$build" -j2 diraz_library_save_bench >/dev/null
# The scratch folder lives in the build directory, on the same file system as
# the repository, not in a memory-backed /tmp where a flush costs nothing.
"$build/host/bench/diraz_library_save_bench" "$build/library-save-scratch" "$rounds"
