#!/usr/bin/env bash
# Runs a command against a PostgreSQL server of its own: a new cluster in a scratch
# folder, listening only on a Unix socket there, removed afterwards. The command finds
# the server in DIRAZ_CENTRE_TEST_POSTGRES (a libpq connection string without dbname).
# Exits 77 (skipped) with a message when PostgreSQL's server programs are not installed.
set -euo pipefail

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "skipped: the PostgreSQL server is not installed (apt-get install postgresql)"
  exit 77
fi

scratch=$(mktemp -d /tmp/diraz-pg-XXXXXX)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  # The server refuses to run as root: the cluster belongs to the postgres user.
  chown postgres: "$scratch"
  as_owner=(runuser -u postgres --)
fi
stop() {
  "${as_owner[@]}" "$bin/pg_ctl" -D "$scratch/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap stop EXIT

"${as_owner[@]}" "$bin/initdb" -D "$scratch/data" -U diraz -A trust --no-sync >/dev/null
"${as_owner[@]}" "$bin/pg_ctl" -D "$scratch/data" -l "$scratch/server.log" -w \
  -o "-c listen_addresses='' -k $scratch -p 5432 -c fsync=on" start >/dev/null

export DIRAZ_CENTRE_TEST_POSTGRES="host=$scratch port=5432 user=diraz"
"$@"
