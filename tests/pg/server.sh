#!/usr/bin/env bash
# A PostgreSQL 15 server of the tests' own: initdb into DIR, a Unix socket in
# DIR only (no TCP port), trust for local connections as the superuser
# "torvinka", and a password (scram-sha-256) for the members of the role
# "torvinka_passwords", which the tests of password failures make. Run as root (as CI does), the server runs as "nobody", the
# owner of DIR: PostgreSQL refuses to run as root.
#   tests/pg/server.sh start DIR   initdb if needed, start, wait until it answers
#   tests/pg/server.sh stop DIR    stop it and remove DIR
# TORVINKA_PG_OPTIONS adds server options (-c name=value …) at start.
# Without the server's programs, start says so and leaves DIR without a
# socket: the tests that need the server then skip, naming the reason.
set -euo pipefail
action=$1
dir=$(realpath -m "$2")
cd /
bin=${TORVINKA_PG_BIN:-/usr/lib/postgresql/15/bin}

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups --reset-env -- "$@"
  else
    "$@"
  fi
}

case "$action" in
  start)
    if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
      echo "Нет программ сервера PostgreSQL 15 в $bin (пакет postgresql-15): тесты на сервере будут пропущены" >&2
      exit 0
    fi
    # A server left from an interrupted run goes first.
    if [ -f "$dir/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; fi
    rm -rf "$dir"
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown nobody:nogroup "$dir"; fi
    as_owner "$bin/initdb" -D "$dir/data" -U torvinka --auth=trust --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
      || { cat "$dir/initdb.log" >&2; exit 1; }
    sed -i '1i local all +torvinka_passwords scram-sha-256' "$dir/data/pg_hba.conf"
    as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=200 ${TORVINKA_PG_OPTIONS:-}" start >/dev/null \
      || { cat "$dir/server.log" >&2; exit 1; }
    port=$(sed -n 4p "$dir/data/postmaster.pid")
    as_owner "$bin/psql" -h "$dir" -p "$port" -U torvinka -d postgres -qc "CREATE ROLE torvinka_passwords NOLOGIN" >/dev/null
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null; fi
    rm -rf "$dir"
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
