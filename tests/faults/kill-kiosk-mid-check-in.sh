#!/usr/bin/env bash
# The kiosk program itself (build/bin/zentra-nuvo, under Xvfb, tapped with xdotool) killed with
# SIGKILL in the middle of a check-in, on a PostgreSQL demonstration database of its own.
# A psql session holds the patient's booking rows, so that the kiosk's arrival mark waits in its
# open transaction when the kill lands. Then the rows are let go, the arrival must not be there,
# and a kiosk started again checks the patient in. Prints what it found and how long it took.
# Needs a display server for the real window, hence a script and not a CI test; the CI test
# test_faults does the same with the kiosk's window in a helper process (nuvo-fault-kiosk).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build_dir=${NUVO_BUILD_DIR:-$here/build}
cmake --build "$build_dir" -j2 --target zentra-nuvo nuvo-demo-db >/dev/null

work=$(mktemp -d /tmp/nuvo-kill-kiosk.XXXXXX)
pg_dir=""
cleanup() {
    exec 4>&- 2>/dev/null || true
    [ -n "$pg_dir" ] && bash "$here/tests/support/pg_cluster.sh" remove "$pg_dir"
    rm -rf "$work"
}
trap cleanup EXIT

{ read -r pg_dir; read -r conninfo; } < <(bash "$here/tests/support/pg_cluster.sh" start)
unset JOURNAL_STREAM
export VX_REGISTRY_USER=$work/registry-user.ini VX_REGISTRY_MACHINE=$work/registry-machine.ini
export VX_COMMON_FILES=$work/common VX_APPDATA=$work/appdata XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build_dir/bin/nuvo-demo-db" --postgres "$conninfo" \
    --data-links "$VX_COMMON_FILES/System/Ole DB/Data Links" --replace > "$work/demo-db.txt"
psql_() { psql "$conninfo" -XAtq -c "$1"; }
# A patient the demonstration data has on time for a booking now.
patient=$(grep -E '^ +[0-9]{8}-[0-9]{4} .*on time$' "$work/demo-db.txt" | grep -v "delay notice" \
    | awk 'NR == 1 { gsub("-", "", $1); print $1 }')
rows="FROM TB JOIN KUNDER K ON K.PATIENTNR = TB.BOKLOPNR
    WHERE TB.DATUM = CURRENT_DATE AND REPLACE(K.PERSONNR, '-', '') = '$patient'"
arrived_sql="SELECT COUNT(*) $rows AND TB.TYP = '2'"
before=$(psql_ "$arrived_sql")

# The session that holds the patient's rows until told to let go.
mkfifo "$work/holder.in"
psql "$conninfo" -XAtq < "$work/holder.in" > "$work/holder.out" 2>&1 &
exec 4> "$work/holder.in"
echo "BEGIN; SELECT COUNT(*) FROM (SELECT 1 $rows FOR UPDATE OF TB) held;" >&4

export patient build_dir work conninfo
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    psql_() { psql "$conninfo" -XAtq -c "$1"; }
    tap() { xdotool mousemove "$1" "$2" click 1; sleep 0.15; }
    declare -A key=([1]="424 228" [2]="659 228" [3]="894 228" [4]="424 359" [5]="659 359"
                    [6]="894 359" [7]="424 490" [8]="659 490" [9]="894 490" [0]="659 621")
    check_in() {
        for ((i = 0; i < ${#patient}; i++)); do tap ${key[${patient:i:1}]}; done
        tap 894 621
    }
    started_kiosk() {
        "$build_dir/bin/zentra-nuvo" & kiosk=$!
        for _ in $(seq 100); do
            grep -rqs "start-up done" "$VX_APPDATA" && break
            sleep 0.1
        done
        sleep 1
    }
    cd "$work"
    started_kiosk
    check_in & tapper=$!
    waits=0
    for _ in $(seq 200); do
        waits=$(psql_ "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = '"'"'Lock'"'"'")
        [ "$waits" -gt 0 ] && break
        sleep 0.05
    done
    kill -KILL $kiosk; wait $kiosk 2>/dev/null || true
    date +%s.%N > "$work/killed"
    wait $tapper
    echo "kiosk statements waiting for the held rows when it was killed: $waits"
    echo "ROLLBACK;" > "$work/holder.in" || true
' <&- 4>&-
exec 4>&-
wait
after_kill=$(psql_ "$arrived_sql")
echo "arrivals of $patient: before $before, after the kill $after_kill"

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    psql_() { psql "$conninfo" -XAtq -c "$1"; }
    tap() { xdotool mousemove "$1" "$2" click 1; sleep 0.15; }
    declare -A key=([1]="424 228" [2]="659 228" [3]="894 228" [4]="424 359" [5]="659 359"
                    [6]="894 359" [7]="424 490" [8]="659 490" [9]="894 490" [0]="659 621")
    cd "$work"
    ready_before=$(cat "$VX_APPDATA"/Veltrix/*/nuvo.log 2>/dev/null | grep -c "start-up done" || true)
    "$build_dir/bin/zentra-nuvo" & kiosk=$!
    for _ in $(seq 300); do
        [ "$(cat "$VX_APPDATA"/Veltrix/*/nuvo.log 2>/dev/null | grep -c "start-up done" || true)" -gt "$ready_before" ] && break
        sleep 0.05
    done
    sleep 0.5
    date +%s.%N > "$work/ready"
    for ((i = 0; i < ${#patient}; i++)); do tap ${key[${patient:i:1}]}; done
    tap 894 621
    for _ in $(seq 100); do
        [ "$(psql_ "SELECT COUNT(*) FROM TB JOIN KUNDER K ON K.PATIENTNR = TB.BOKLOPNR WHERE TB.DATUM = CURRENT_DATE AND TB.TYP = '"'"'2'"'"' AND REPLACE(K.PERSONNR, '"'"'-'"'"', '"'"''"'"') = '"'"'$patient'"'"'")" -gt 0 ] && break
        sleep 0.1
    done
    date +%s.%N > "$work/served"
    kill $kiosk; wait $kiosk 2>/dev/null || true
'
after_restart=$(psql_ "$arrived_sql")
echo "arrivals of $patient after a kiosk was started again and the number keyed: $after_restart"
echo "kill to a new kiosk ready: $(echo "$(cat "$work/ready") - $(cat "$work/killed")" | bc) s;" \
    "ready to the arrival registered (13 taps of 0.15 s included): $(echo "$(cat "$work/served") - $(cat "$work/ready")" | bc) s"
[ "$after_kill" = "$before" ] && [ "$after_restart" -gt "$before" ]
