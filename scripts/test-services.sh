#!/usr/bin/env bash
# Private database servers for the data-access tests.
#
#   test-services.sh start DIR   starts a MariaDB and a PostgreSQL server with their data
#                                under DIR (an empty directory), each on a free port of
#                                127.0.0.1, waits until both accept logins, and prints on
#                                stdout the `export` lines the tests read:
#                                  NIVRA_TEST_MARIADB_URL / _USER / _PASSWORD
#                                  NIVRA_TEST_PG_URL / _USER / _PASSWORD
#                                Progress and server logs (on failure) go to stderr.
#   test-services.sh start-mariadb DIR
#                                the same for MariaDB alone: prints the three
#                                NIVRA_TEST_MARIADB_* lines (scripts/run.sh uses it).
#   test-services.sh mariadb-root DIR [ARG]...
#                                runs the `mariadb` client as the server's administrator
#                                (all privileges) over its socket, with ARGs (e.g. a
#                                database name) and SQL on stdin.
#   test-services.sh stop DIR    stops the servers started there and removes DIR.
#
# Usage from a script:  eval "$(bash scripts/test-services.sh start "$dir")"
#
# The MariaDB user `nivra` has every privilege on nivra_test and on the databases
# whose names start with nivra_bk_ (tests make scratch databases of their own) or
# nivra_restore_drill_ (a restore drill makes its own), so it can create and drop
# them. That is all Debian's mysqldump (MariaDB 10.11) needs to dump such a database
# with `mysqldump -f -h HOST -P PORT -u nivra --databases NAME`: its only reads beyond
# the database are of INFORMATION_SCHEMA (FILES, PARTITIONS, TABLES, TRIGGERS), which
# MariaDB answers without a global privilege, so none is granted.
#
# The servers run detached from the caller's terminal and pipes (their output goes to
# log files under DIR), so nothing waits on them. CI runs as root: MariaDB is told so
# explicitly, PostgreSQL runs as the unprivileged "postgres" user of its package.
# The web-API tests need no service here: they start their own HTTPS server.
set -euo pipefail

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
ready_seconds=${SERVICES_READY_SECONDS:-90}

say() { echo "test-services: $*" >&2; }

# As root (CI), MariaDB is told so explicitly and PostgreSQL, which refuses root, runs
# as the "postgres" user of its package; as anyone else both run as that user.
# MariaDB's administrator is the account of the system user running this script,
# which reaches the server over its socket without a password (unix_socket).
maria_admin=$(id -un)
if [ "$(id -u)" -eq 0 ]; then
  maria_user=(--user=root)
  as_pg=(runuser -u postgres --)
else
  maria_user=()
  as_pg=()
fi

# A TCP port of 127.0.0.1 that nothing listens on, below the range the kernel hands
# out to outgoing connections (which a busy machine may be using by the thousand).
free_port() {
  local p i low=32768 from=20000 span
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$low" -gt 12000 ] 2>/dev/null || low=61000
  [ "$from" -lt "$low" ] || from=10000
  span=$(( low - from ))
  for i in $(seq 1 200); do
    p=$(( from + (RANDOM * 32768 + RANDOM) % span ))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  say "no free port found"
  return 1
}

random_secret() { od -An -N16 -tx1 /dev/urandom | tr -d ' \n'; }

show_log() {
  local f
  for f in "$@"; do
    [ -f "$f" ] || continue
    say "---- $f (last 40 lines)"
    tail -n 40 "$f" >&2 || true
  done
}

start_mariadb() {
  local dir=$1 port=$2 password=$3
  local m=$dir/mariadb
  mkdir -p "$m/data"
  if ! mariadb-install-db --no-defaults --datadir="$m/data" "${maria_user[@]}" \
        --auth-root-socket-user="$maria_admin" \
        --auth-root-authentication-method=socket --skip-test-db >"$m/install.log" 2>&1; then
    show_log "$m/install.log"
    return 1
  fi
  setsid mariadbd --no-defaults --datadir="$m/data" --socket="$m/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --skip-networking=0 "${maria_user[@]}" \
    --skip-name-resolve --pid-file="$m/mariadbd.pid" --log-error="$m/error.log" \
    --innodb-buffer-pool-size=64M --innodb-use-native-aio=0 --skip-log-bin \
    --max-connections=1000 </dev/null >"$m/out.log" 2>&1 &
  local i server=$!
  for i in $(seq 1 "$ready_seconds"); do
    if mariadb-admin --no-defaults --socket="$m/mysqld.sock" -u"$maria_admin" ping >/dev/null 2>&1; then
      break
    fi
    if ! kill -0 "$server" 2>/dev/null; then
      say "MariaDB ended before it answered"
      show_log "$m/error.log" "$m/out.log"
      return 1
    fi
    if [ "$i" -eq "$ready_seconds" ]; then
      say "MariaDB did not answer within ${ready_seconds} s"
      show_log "$m/error.log" "$m/out.log"
      return 1
    fi
    sleep 1
  done
  mariadb --no-defaults --socket="$m/mysqld.sock" -u"$maria_admin" <<SQL
CREATE DATABASE nivra_test CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
CREATE USER 'nivra'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON nivra_test.* TO 'nivra'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`nivra\\_bk\\_%\`.* TO 'nivra'@'127.0.0.1';
GRANT ALL PRIVILEGES ON \`nivra\\_restore\\_drill\\_%\`.* TO 'nivra'@'127.0.0.1';
SQL
}

start_postgres() {
  local dir=$1 port=$2 password=$3
  local p=$dir/postgres
  # The server runs as "postgres", which must reach its directory.
  chmod 711 "$dir"
  mkdir -p "$p"
  printf '%s\n' "$password" >"$p/pwfile"
  if [ "$(id -u)" -eq 0 ]; then chown -R postgres: "$p"; fi
  chmod 700 "$p"
  if ! "${as_pg[@]}" "$pg_bin/initdb" -D "$p/data" -U nivra --pwfile="$p/pwfile" \
        -E UTF8 --locale=C --auth-local=trust --auth-host=scram-sha-256 \
        >"$p/initdb.log" 2>&1; then
    show_log "$p/initdb.log"
    return 1
  fi
  rm -f "$p/pwfile"
  if ! "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$p/data" -l "$p/server.log" -w \
        -t "$ready_seconds" \
        -o "-p $port -k $p -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=500" \
        start </dev/null >"$p/pg_ctl.log" 2>&1; then
    show_log "$p/pg_ctl.log" "$p/server.log"
    return 1
  fi
  "${as_pg[@]}" "$pg_bin/psql" -h "$p" -p "$port" -U nivra -d postgres -q \
    -c "CREATE DATABASE nivra_test" >/dev/null
}

stop_services() {
  local dir=$1
  [ -d "$dir" ] || return 0
  local m=$dir/mariadb p=$dir/postgres
  if [ -S "$m/mysqld.sock" ]; then
    mariadb-admin --no-defaults --socket="$m/mysqld.sock" -u"$maria_admin" shutdown >/dev/null 2>&1 || true
  fi
  if [ -f "$m/mariadbd.pid" ]; then
    local pid
    pid=$(cat "$m/mariadbd.pid" 2>/dev/null || true)
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  fi
  if [ -f "$p/data/postmaster.pid" ]; then
    "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$p/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

usage() { echo "usage: $0 start|start-mariadb|stop DIR | mariadb-root DIR [ARG]..." >&2; }

cmd=${1:-}
dir=${2:-}
if [ -z "$dir" ]; then
  usage
  exit 2
fi

# True when a server's logs say its port was taken between choosing and binding it.
port_was_taken() { grep -qsE 'already in use|Bind on TCP/IP port' "$@"; }

# Starts MariaDB under $dir; exits on failure. A port taken in the meantime is
# replaced by another, up to three times.
mariadb_up() {
  local attempt
  maria_password=$(random_secret)
  for attempt in 1 2 3; do
    maria_port=$(free_port)
    say "starting MariaDB on 127.0.0.1:$maria_port"
    if start_mariadb "$dir" "$maria_port" "$maria_password"; then return 0; fi
    if [ "$attempt" -lt 3 ] && port_was_taken "$dir/mariadb/error.log"; then
      say "port $maria_port was taken meanwhile; trying another"
      rm -rf "$dir/mariadb"
      continue
    fi
    stop_services "$dir"
    exit 1
  done
}

# Starts PostgreSQL under $dir the same way.
postgres_up() {
  local attempt
  pg_password=$(random_secret)
  for attempt in 1 2 3; do
    pg_port=$(free_port)
    while [ "$pg_port" = "$maria_port" ]; do pg_port=$(free_port); done
    say "starting PostgreSQL on 127.0.0.1:$pg_port"
    if start_postgres "$dir" "$pg_port" "$pg_password"; then return 0; fi
    if [ "$attempt" -lt 3 ] && port_was_taken "$dir/postgres/server.log"; then
      say "port $pg_port was taken meanwhile; trying another"
      rm -rf "$dir/postgres"
      continue
    fi
    stop_services "$dir"
    exit 1
  done
}

mariadb_env() {
  cat <<ENV
export NIVRA_TEST_MARIADB_URL='jdbc:mariadb://127.0.0.1:$maria_port/nivra_test'
export NIVRA_TEST_MARIADB_USER='nivra'
export NIVRA_TEST_MARIADB_PASSWORD='$maria_password'
ENV
}

case "$cmd" in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    started=$(date +%s)
    mariadb_up
    postgres_up
    say "both servers ready after $(( $(date +%s) - started )) s"
    mariadb_env
    cat <<ENV
export NIVRA_TEST_PG_URL='jdbc:postgresql://127.0.0.1:$pg_port/nivra_test'
export NIVRA_TEST_PG_USER='nivra'
export NIVRA_TEST_PG_PASSWORD='$pg_password'
ENV
    ;;
  start-mariadb)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    started=$(date +%s)
    mariadb_up
    say "MariaDB ready after $(( $(date +%s) - started )) s"
    mariadb_env
    ;;
  mariadb-root)
    shift 2
    exec mariadb --no-defaults --socket="$dir/mariadb/mysqld.sock" -u"$maria_admin" \
      --default-character-set=utf8mb4 "$@"
    ;;
  stop)
    stop_services "$dir"
    ;;
  *)
    usage
    exit 2
    ;;
esac
