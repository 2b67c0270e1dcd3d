# Sourced by scripts/test.sh: a throw-away PostgreSQL cluster for the database tests.
# It lives in a temporary folder, listens on a free loopback port, runs as an unprivileged
# user (initdb refuses root) and is stopped and removed on the way out, whatever the outcome.
# Exports NUVO_TEST_PG (libpq key=value form) and NUVO_TEST_PG_ODBC (ODBC driver string).

nuvo_pg_bin=${NUVO_PG_BIN:-/usr/lib/postgresql/15/bin}
nuvo_pg_user=${NUVO_PG_OS_USER:-nuvotest}
nuvo_pg_dir=""
nuvo_pg_run=()

nuvo_pg_stop() {
    if [ -n "$nuvo_pg_dir" ] && [ -f "$nuvo_pg_dir/data/postmaster.pid" ]; then
        "${nuvo_pg_run[@]}" "$nuvo_pg_bin/pg_ctl" -D "$nuvo_pg_dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    [ -n "$nuvo_pg_dir" ] && rm -rf "$nuvo_pg_dir"
    nuvo_pg_dir=""
}

# Chain onto whatever cleanup the services sourced before us set up.
declare -F cleanup >/dev/null || cleanup() { :; }
eval "$(declare -f cleanup | sed '1s/^cleanup/_nuvo_pg_prev_cleanup/')"
cleanup() {
    nuvo_pg_stop
    _nuvo_pg_prev_cleanup
}

nuvo_pg_free_port() {
    local port
    for _ in $(seq 1 50); do
        port=$(( 20000 + RANDOM % 40000 ))
        if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
            echo "$port"
            return 0
        fi
    done
    return 1
}

nuvo_pg_start() {
    if [ ! -x "$nuvo_pg_bin/initdb" ]; then
        echo "postgres.sh: no PostgreSQL server in $nuvo_pg_bin; database server tests will be skipped" >&2
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        if ! id "$nuvo_pg_user" >/dev/null 2>&1; then
            useradd --system --no-create-home --shell /usr/sbin/nologin "$nuvo_pg_user"
        fi
        nuvo_pg_run=(runuser -u "$nuvo_pg_user" --)
    fi
    nuvo_pg_dir=$(mktemp -d /tmp/nuvo-pg.XXXXXX)
    local password
    password=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9')
    printf '%s\n' "$password" > "$nuvo_pg_dir/pwfile"
    [ "$(id -u)" -eq 0 ] && chown -R "$nuvo_pg_user" "$nuvo_pg_dir"
    chmod 700 "$nuvo_pg_dir"
    "${nuvo_pg_run[@]}" "$nuvo_pg_bin/initdb" -D "$nuvo_pg_dir/data" -U nuvo --pwfile="$nuvo_pg_dir/pwfile" \
        --auth-local=scram-sha-256 --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$nuvo_pg_dir/initdb.log" 2>&1 \
        || { cat "$nuvo_pg_dir/initdb.log" >&2; return 1; }
    local port started=""
    for _ in 1 2 3 4 5; do
        port=$(nuvo_pg_free_port) || break
        if "${nuvo_pg_run[@]}" "$nuvo_pg_bin/pg_ctl" -D "$nuvo_pg_dir/data" -l "$nuvo_pg_dir/server.log" -w -t 60 \
            -o "-p $port -k $nuvo_pg_dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
            start >/dev/null 2>&1; then
            started=yes
            break
        fi
    done
    if [ -z "$started" ]; then
        echo "postgres.sh: the test server did not start:" >&2
        cat "$nuvo_pg_dir/server.log" >&2 || true
        return 1
    fi
    export NUVO_TEST_PG="host=127.0.0.1 port=$port dbname=postgres user=nuvo password=$password"
    export NUVO_TEST_PG_ODBC="DRIVER={PostgreSQL Unicode};SERVER=127.0.0.1;PORT=$port;DATABASE=postgres;UID=nuvo;PWD=$password"
    echo "postgres.sh: test server on 127.0.0.1:$port"
}

nuvo_pg_start
