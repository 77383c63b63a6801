#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer, UBSan) of the host
# (host/fuzz) and of the reference centre (reference-centre/fuzz) in build-fuzz
# and runs each for a bounded time, starting from its seeds in the folder's
# seeds/<target>/ when there are any. Usage: tools/fuzz.sh [seconds per target]
# Exits non-zero when any target crashes, leaks or finds a wrong verdict; the
# input that did it is left in build-fuzz/findings/<target>/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-fuzz"
seconds="${1:-20}"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDIRAZ_FUZZ=ON -DDIRAZ_BUILD_APP=OFF -DDIRAZ_BUILD_TESTS=OFF -DDIRAZ_BUILD_CENTRE=ON >/dev/null
shopt -s nullglob
names=()
targets=()
declare -A seeds=()
for folder in host/fuzz reference-centre/fuzz; do
  for source in "$root/$folder"/fuzz_*.cpp; do
    name="$(basename "$source" .cpp)"
    names+=("$name")
    targets+=("$build/$folder/$name")
    seeds[$name]="$root/$folder/seeds/$name"
  done
done
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets in host/fuzz or reference-centre/fuzz" >&2
  exit 1
fi
ninja -C "$build" -j2 "${names[@]}" >/dev/null

failed=0
for target in "${targets[@]}"; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  corpus="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$corpus" "$findings"
  corpora=("$corpus")
  [ -d "${seeds[$name]}" ] && corpora+=("${seeds[$name]}")
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/" "${corpora[@]}" 2>"$build/$name.log"; then
    tail -n 40 "$build/$name.log" >&2
    echo "FAIL $name (log: $build/$name.log)" >&2
    failed=1
  else
    grep -E '^stat::number_of_executed_units' "$build/$name.log" || true
  fi
done
exit "$failed"
