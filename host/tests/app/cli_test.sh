#!/usr/bin/env bash
# The executable's command line: version, help, and the start-up failure without a display.
set -u
binary="$1"
failures=0
check() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: expected [$3], got [$2]"
    failures=$((failures + 1))
  else
    echo "ok: $1"
  fi
}

check "--version output" "$("$binary" --version)" "Corvantel DIRAZ 2.0.0"
"$binary" --help | grep -q -- "--selftest"
check "--help mentions the self-test" "$?" "0"

output=$(env -u DISPLAY -u WAYLAND_DISPLAY CORVANTEL_DIRAZ_DIR="$(mktemp -d)" "$binary" 2>&1 >/dev/null)
status=$?
check "start-up failure exit status" "$status" "101"
case "$output" in
  "Corvantel DIRAZ could not start: "*) check "start-up failure message" ok ok ;;
  *) check "start-up failure message" "$output" "Corvantel DIRAZ could not start: …" ;;
esac

[ "$failures" -eq 0 ]
