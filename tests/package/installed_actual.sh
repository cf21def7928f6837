#!/usr/bin/env bash
# The installed brellow-cli against Actual's own sync server with no Node it could use: the
# package holds none, the program runs with a bare environment and an empty PATH, and every
# program it starts is traced. Its dry run must propose what the built program proposes.
# Usage: installed_actual.sh DEB INSTALLED_CLI BUILT_CLI SAMPLE_SERVER SAMPLES WORK
set -euo pipefail

deb=$1
installed_cli=$2
built_cli=$3
sample_server=$4
samples=$5
work=$6
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

node_files=$(dpkg-deb -c "$deb" | grep -Ei '/node$|/nodejs$|node_modules|\.m?js$' || true)
[ -z "$node_files" ] || fail "the package holds Node files: $node_files"

# The helper keeps the server until its input closes, which this script's end does too.
coproc SERVER { "$sample_server" "$samples" 2>"$work/actual-server.log"; }
if ! read -r url sync_id <&"${SERVER[0]}"; then
  cat "$work/actual-server.log" >&2
  echo "FAIL: the Actual Budget server with the sample budget did not start" >&2
  exit 1
fi

empty_path="$work/empty-path"
mkdir -p "$empty_path" "$work/actual-home"
# The sample server's password (ActualServer::PASSWORD in the tests).
password="server pass phrase 7"
dry_run() {  # CLI OUTPUT TRACE
  env -i HOME="$work/actual-home" PATH="$empty_path" LANG=C.UTF-8 \
    BRELLOW_ACTUAL_PASSWORD="$password" \
    /usr/bin/strace -f -qq -e trace=execve -o "$3" \
    "$1" --ledger actual --actual_server_url "$url" --actual_budget "$sync_id" \
    --items_csv "$samples/Items.csv" --orders_csv "$samples/Orders.csv" \
    --refunds_csv "$samples/Refunds.csv" --dry_run --json >"$2"
}

dry_run "$installed_cli" "$work/actual-installed.json" "$work/actual-installed.trace" ||
  fail "the installed brellow-cli --ledger actual --dry_run failed"
dry_run "$built_cli" "$work/actual-built.json" "$work/actual-built.trace" ||
  fail "the built brellow-cli --ledger actual --dry_run failed"
started=$(grep -c 'execve(' "$work/actual-installed.trace" || true)
[ "$started" -eq 1 ] ||
  fail "the installed brellow-cli started other programs: $(cat "$work/actual-installed.trace")"
cmp -s "$work/actual-installed.json" "$work/actual-built.json" ||
  fail "the installed Actual Budget dry run differs from the built one"
proposed=$(python3 -c 'import json, sys; print(len(json.load(sys.stdin)["updates"]))' \
  <"$work/actual-installed.json" 2>/dev/null || echo none)
[ "$proposed" = 10 ] || fail "the installed Actual Budget dry run proposed $proposed updates, not 10"

exec {SERVER[1]}>&-
wait "$SERVER_PID" || fail "the sample server ended with an error: $(cat "$work/actual-server.log")"
[ "$failures" -eq 0 ]
