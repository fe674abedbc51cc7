#!/usr/bin/env bash
# How fast zelto-board verify's workers drain a queue of 10,000 run replays, by 1, 2 and 4
# verifier processes (bench/bench_board_queue.cpp): on a fresh SQLite file, then on PostgreSQL
# when one is named, or on a PostgreSQL of its own started for the run with --postgresql
# (Debian's initdb and pg_ctl in a temporary folder, on a free loopback port; as the postgres
# user when run as root).
#
#   bench/board_queue.sh [--runs N] [--postgresql | postgresql://...] [BUILD_DIR]
#
# The goal: 400 runs a second or more per verifier core (the PerVerifier counter with one
# verifier; PerVerifierCpu, runs per processor second of the verifier processes).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=10000
build=build/default
store=""
own_postgresql=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --postgresql) own_postgresql=1; shift ;;
    postgresql://* | postgres://*) store="$1"; shift ;;
    -h | --help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) build="$1"; shift ;;
  esac
done
case "$runs" in
  '' | *[!0-9]*) echo "board_queue: --runs takes a number, got '$runs'" >&2; exit 2 ;;
esac
bench="$build/bench_board_queue"
if [ ! -x "$bench" ]; then
  echo "board_queue: $bench not built (cmake --build $build --target bench_board_queue)" >&2
  exit 2
fi

echo "== SQLite (a fresh file for each pool)"
"$bench" --runs="$runs"

if [ "$own_postgresql" = 1 ]; then
  bin=$(ls -d /usr/lib/postgresql/*/bin 2> /dev/null | sort -V | tail -1)
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "board_queue: no PostgreSQL server here (scripts/install-deps --test installs it)" >&2
    exit 2
  fi
  folder=$(mktemp -d /tmp/zelto-bench-pg-XXXXXX)
  as=()
  if [ "$(id -u)" = 0 ]; then
    chown postgres "$folder"
    as=(runuser -u postgres --)
  fi
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  stop_postgresql() { "${as[@]}" "$bin/pg_ctl" -D "$folder/data" -m fast stop > /dev/null 2>&1 || true; rm -rf "$folder"; }
  trap stop_postgresql EXIT
  "${as[@]}" "$bin/initdb" -D "$folder/data" -U zelto -A trust -E UTF8 --locale=C > /dev/null
  "${as[@]}" "$bin/pg_ctl" -D "$folder/data" -l "$folder/log" -w \
    -o "-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$folder" start > /dev/null
  "${as[@]}" "$bin/createdb" -h 127.0.0.1 -p "$port" -U zelto board
  store="postgresql://zelto@127.0.0.1:$port/board"
fi
if [ -n "$store" ]; then
  echo "== PostgreSQL ($store)"
  "$bench" --runs="$runs" --store="$store"
fi
