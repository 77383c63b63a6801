#!/usr/bin/env bash
# Rules written twice, once in the UI's TypeScript and once in C++, checked against
# each other: the UI's marking against the cases the reference centre's tests share,
# and the centre's copy of the built-in practice test against the UI's package.
# The report's naming and byte rules (the bridge's preview download and the host) are
# a third such pair: their table, host/tests/fixtures/report-save-cases.json, is read
# by the UI's bridge tests and the host's report_file tests, which ./test runs anyway.
set -euo pipefail
cd "$(dirname "$0")/.."

node reference-centre/tools/check-marking-fixture.mjs

exported=$(mktemp --suffix=.json)
trap 'rm -f "$exported"' EXIT
node reference-centre/tools/export-practice.mjs "$exported" >/dev/null
if ! cmp -s "$exported" reference-centre/data/academic-1.json; then
  echo "reference-centre/data/academic-1.json differs from the UI's practice test;" >&2
  echo "run: node reference-centre/tools/export-practice.mjs" >&2
  exit 1
fi
echo "the reference centre's practice test matches the UI's package"
