#!/usr/bin/env bash
# Checks the development run as a person starts it: scripts/run.sh on a free port
# until the devhost says it serves, then every page its start page names for a
# person (the programs' pages, the sample blog, the scheduler), vaultkeep's site
# export preview, and the end on SIGTERM with the database server stopped. Exits
# non-zero, with run.sh's output, when any of it fails.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

work=$(mktemp -d "${TMPDIR:-/tmp}/nivra-check-run-XXXXXX")
log=$work/run.log
run_pid=""

finish() {
  local rc=$?
  if [ -n "$run_pid" ] && kill -0 "$run_pid" 2>/dev/null; then
    kill -TERM -- "-$run_pid" 2>/dev/null || true
    sleep 2
    kill -KILL -- "-$run_pid" 2>/dev/null || true
  fi
  if [ "$rc" -ne 0 ]; then
    echo "check-run: scripts/run.sh printed:" >&2
    tail -n 40 "$log" >&2 || true
  fi
  rm -rf "$work"
  exit "$rc"
}
trap finish EXIT

fail() {
  echo "check-run: $*" >&2
  exit 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# Its own process group, so that the end reaches run.sh and everything it started.
setsid bash scripts/run.sh --port "$port" >"$log" 2>&1 &
run_pid=$!

for _ in $(seq 1 300); do
  grep -q "Press Ctrl+C to stop." "$log" 2>/dev/null && break
  kill -0 "$run_pid" 2>/dev/null || fail "scripts/run.sh ended before the devhost served"
  sleep 1
done
grep -q "Press Ctrl+C to stop." "$log" || fail "the devhost did not serve within 300 s"

base=http://127.0.0.1:$port
for page in / /vaultkeep/ /pathscout/ /tomeweaver/ /sort/guide /1.html /_blog/ /runtime-scheduler; do
  code=$(curl -s -o /dev/null -w '%{http_code}' "$base$page")
  [ "$code" = 200 ] || fail "$base$page answered $code"
done
preview=$(curl -s "$base/vaultkeep/siteExportPreview")
case "$preview" in
  '{"success":true,'*) ;;
  *) fail "the site export preview failed: ${preview:0:300}" ;;
esac

kill -TERM "$run_pid"
for _ in $(seq 1 60); do
  kill -0 "$run_pid" 2>/dev/null || break
  sleep 1
done
kill -0 "$run_pid" 2>/dev/null && fail "scripts/run.sh still runs 60 s after SIGTERM"
wait "$run_pid" || true
run_pid=""
grep -q "run.sh: stopping the database server" "$log" || fail "run.sh did not stop its database server"
echo "check-run: scripts/run.sh served $base and ended cleanly"
