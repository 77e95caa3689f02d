#!/usr/bin/env bash
# Builds the project and starts it for development:
#   1. dependencies (scripts/install-deps.sh) and a build in build/ (NIVRA_BUILD_DIR
#      picks another directory) of what it runs: nivra-devhost and the programs
#      vaultkeep, pathscout and tomeweaver (not the tests or benchmarks);
#   2. a private MariaDB server on a free port of 127.0.0.1 (scripts/test-services.sh
#      start-mariadb; data in a temporary directory) with the database nivra_blog
#      loaded from vaultkeep/fixtures/sample-blog.sql, and a db.properties file
#      (mode 0600) naming it: jdbcUrl=jdbc:mysql://127.0.0.1:PORT/nivra_blog, user,
#      password;
#   3. the stand-in host build/bin/nivra-devhost --db-properties FILE, which serves its
#      pages on http://127.0.0.1:PORT and runs the plug-in programs, each with the
#      sample blog's media in its blog folder (for vaultkeep's site export). Arguments
#      are passed on to it (after ours, so an own --db-properties wins). pathscout's
#      "立即检查" crawls the sample blog's public pages (/_blog/, with some faults to
#      find) and reads this database.
# Ctrl+C (or SIGTERM, SIGHUP) is passed on to the devhost; when it has ended, the
# database server is stopped and its data removed. A server left behind by a run that
# was killed outright is stopped by the next run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${NIVRA_BUILD_DIR:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target nivra-devhost vaultkeep pathscout tomeweaver

if [ ! -x "$build/bin/nivra-devhost" ]; then
  echo
  echo "run.sh: $build/bin/nivra-devhost was not built" >&2
  exit 1
fi

say() { echo "run.sh: $*" >&2; }

# Servers of earlier runs whose script is gone.
tmp=${TMPDIR:-/tmp}
for old in "$tmp"/nivra-devrun-*; do
  [ -d "$old" ] || continue
  owner=$(cat "$old/owner.pid" 2>/dev/null || true)
  if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
  say "stopping the database server of an earlier run ($old)"
  bash scripts/test-services.sh stop "$old" || true
done

run_dir=$(mktemp -d "$tmp/nivra-devrun-XXXXXX")
echo $$ >"$run_dir/owner.pid"
devhost_pid=""

cleanup() {
  local rc=$?
  trap - INT TERM HUP
  if [ -n "$devhost_pid" ] && kill -0 "$devhost_pid" 2>/dev/null; then
    kill -TERM "$devhost_pid" 2>/dev/null || true
    local _
    for _ in $(seq 1 100); do
      kill -0 "$devhost_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$devhost_pid" 2>/dev/null || true
  fi
  say "stopping the database server"
  bash scripts/test-services.sh stop "$run_dir" || true
  exit "$rc"
}
trap cleanup EXIT

# The development database. The password stays in this shell (not exported) and in
# the 0600 properties file.
maria_env=$(bash scripts/test-services.sh start-mariadb "$run_dir")
env_value() { printf '%s\n' "$maria_env" | sed -n "s/^export $1='\\(.*\\)'\$/\\1/p"; }
db_url=$(env_value NIVRA_TEST_MARIADB_URL)
db_user=$(env_value NIVRA_TEST_MARIADB_USER)
db_password=$(env_value NIVRA_TEST_MARIADB_PASSWORD)
db_port=${db_url##*127.0.0.1:}
db_port=${db_port%%/*}
unset maria_env

bash scripts/test-services.sh mariadb-root "$run_dir" <<SQL
CREATE DATABASE nivra_blog CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
GRANT ALL PRIVILEGES ON nivra_blog.* TO '$db_user'@'127.0.0.1';
SQL
bash scripts/test-services.sh mariadb-root "$run_dir" nivra_blog <vaultkeep/fixtures/sample-blog.sql

props=$run_dir/db.properties
(
  umask 077
  printf 'jdbcUrl=jdbc:mysql://127.0.0.1:%s/nivra_blog\nuser=%s\npassword=%s\n' \
    "$db_port" "$db_user" "$db_password" >"$props"
)
unset db_password
say "MariaDB on 127.0.0.1:$db_port holds the sample blog's database nivra_blog; $props names it"

# The devhost runs as a child so that the server can be stopped after it; the signals
# that would end this script are passed on to it instead.
forward() { [ -z "$devhost_pid" ] || kill -TERM "$devhost_pid" 2>/dev/null || true; }
trap forward INT TERM HUP
"$build/bin/nivra-devhost" --db-properties "$props" "$@" &
devhost_pid=$!
rc=0
while :; do
  if wait "$devhost_pid"; then rc=0; else rc=$?; fi
  kill -0 "$devhost_pid" 2>/dev/null || break
done
devhost_pid=""
exit "$rc"
