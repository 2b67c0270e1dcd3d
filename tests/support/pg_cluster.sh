#!/usr/bin/env bash
# A PostgreSQL server of one test's own, which the test stops and starts again (a server that
# goes away while the kiosk sleeps). Set up the way scripts/test.sh sets up the shared one.
#   pg_cluster.sh start            prints the folder and NUVO_TEST_PG's key=value form
#   pg_cluster.sh stop DIR         stops the server at once
#   pg_cluster.sh restart DIR PORT starts it again on its port
#   pg_cluster.sh pause DIR        stops every process of the server where it stands (SIGSTOP),
#                                  as a stuck machine: connections stay open, nothing answers
#   pg_cluster.sh resume DIR       lets them run on (SIGCONT)
#   pg_cluster.sh remove DIR       stops it and removes its folder
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
pg_bin=${NUVO_PG_BIN:-/usr/lib/postgresql/15/bin}
run=()
if [ "$(id -u)" -eq 0 ]; then
    run=(runuser -u "${NUVO_PG_OS_USER:-nuvotest}" --)
fi

case "${1:-}" in
start)
    # shellcheck disable=SC1091
    source "$here/scripts/test-services.d/postgres.sh" >&2
    [ -n "${nuvo_pg_dir:-}" ] || { echo "no PostgreSQL server here" >&2; exit 1; }
    echo "$nuvo_pg_dir"
    echo "$NUVO_TEST_PG"
    ;;
stop)
    "${run[@]}" "$pg_bin/pg_ctl" -D "$2/data" -m immediate -w stop >/dev/null
    ;;
restart)
    "${run[@]}" "$pg_bin/pg_ctl" -D "$2/data" -l "$2/server.log" -w -t 60 \
        -o "-p $3 -k $2 -c listen_addresses=127.0.0.1 -c fsync=off" start >/dev/null
    ;;
pause | resume)
    # The server's first process and those it started, by their ids.
    postmaster=$(head -n 1 "$2/data/postmaster.pid")
    signal=STOP
    [ "$1" = resume ] && signal=CONT
    # shellcheck disable=SC2046
    kill -s "$signal" "$postmaster" $(pgrep -P "$postmaster")
    ;;
remove)
    [ -d "$2" ] || exit 0
    if [ -f "$2/data/postmaster.pid" ]; then
        "${run[@]}" "$pg_bin/pg_ctl" -D "$2/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$2"
    ;;
*)
    echo "usage: $0 start | stop DIR | restart DIR PORT | pause DIR | resume DIR | remove DIR" >&2
    exit 2
    ;;
esac
