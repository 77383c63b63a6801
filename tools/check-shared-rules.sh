#!/usr/bin/env bash
# Rules written twice, once in the UI's TypeScript and once in C++, checked against
# each other: the UI's marking against the cases the reference centre's tests share.
# (The centre's copies of the practice tests are compiled from the same sources as
# the UI's; centre.TestSource.* compares them byte for byte.)
# The report's naming and byte rules (the bridge's preview download and the host) are
# a third such pair: their table, host/tests/fixtures/report-save-cases.json, is read
# by the UI's bridge tests and the host's report_file tests, which ./test runs anyway.
set -euo pipefail
cd "$(dirname "$0")/.."

node reference-centre/tools/check-marking-fixture.mjs
