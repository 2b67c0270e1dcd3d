#!/usr/bin/env bash
# The kiosk through a suspend and a resume, under Xvfb, on a PostgreSQL demonstration database:
# the start-up with the progress display program, PrepareForSleep(true) and (false) announced
# on a private bus by a stand-in for systemd-logind, the notice after the resume, and a
# patient's check-in right after it. Screenshots go to the folder given (default: demo/suspend).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${NUVO_BUILD_DIR:-$here/build}
out=$(mkdir -p "${1:-$here/demo/suspend}" && cd "${1:-$here/demo/suspend}" && pwd)
bash "$here/scripts/deps.sh"
cmake --build "$build_dir" -j2 --target zentra-nuvo nuvo-progress nuvo-demo-db nuvo-test-logind

work=$(mktemp -d /tmp/nuvo-suspend.XXXXXX)
pg_dir=""
logind_pid=""
cleanup() {
    # End of its input ends the stand-in, which stops its bus.
    exec 3>&-
    [ -n "$logind_pid" ] && wait "$logind_pid" 2>/dev/null || true
    [ -n "$pg_dir" ] && bash "$here/tests/support/pg_cluster.sh" remove "$pg_dir"
    rm -rf "$work"
}
trap cleanup EXIT

# The database server and its demonstration data.
{ read -r pg_dir; read -r conninfo; } < <(bash "$here/tests/support/pg_cluster.sh" start)
export VX_REGISTRY_USER=$work/registry-user.ini VX_REGISTRY_MACHINE=$work/registry-machine.ini
export VX_COMMON_FILES=$work/common VX_APPDATA=$work/appdata XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$build_dir/bin/nuvo-demo-db" --postgres "$conninfo" \
    --data-links "$VX_COMMON_FILES/System/Ole DB/Data Links" --replace | tee "$work/demo-db.txt"
psql_() { psql "$conninfo" -XAtq -c "$1"; }
# A patient the demonstration data has on time for a booking now.
patient=$(grep -E '^ +[0-9]{8}-[0-9]{4} .*on time$' "$work/demo-db.txt" | grep -v "delay notice" \
    | awk 'NR == 1 { gsub("-", "", $1); print $1 }')
arrived_sql="SELECT COUNT(*) FROM TB JOIN KUNDER K ON K.PATIENTNR = TB.BOKLOPNR
    WHERE TB.DATUM = CURRENT_DATE AND TB.TYP = '2' AND REPLACE(K.PERSONNR, '-', '') = '$patient'"
arrived=$(psql_ "$arrived_sql")

# systemd-logind's stand-in on a bus of its own; it reads "sleep" and "wake" from a pipe.
mkfifo "$work/logind.in"
"$build_dir/tests/nuvo-test-logind" < "$work/logind.in" > "$work/logind.out" &
logind_pid=$!
exec 3> "$work/logind.in"
for _ in $(seq 50); do [ -s "$work/logind.out" ] && break; sleep 0.1; done
export VX_POWER_DBUS_ADDRESS=$(head -1 "$work/logind.out")

export patient out build_dir work
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    shot() { import -window root "$out/$1.png"; }
    tap() { xdotool mousemove "$1" "$2" click 1; sleep 0.15; }
    cd "$work"
    "$build_dir/bin/zentra-nuvo" & kiosk=$!
    # The start-up shows the progress display program until the kiosk is ready.
    for _ in $(seq 200); do
        if "$build_dir/bin/nuvo-progress" --state 2>/dev/null | grep -q "^visible=1"; then
            shot startup-progress; break
        fi
        sleep 0.05
    done
    sleep 4; shot idle
    echo sleep > "$work/logind.in"; sleep 1
    echo wake > "$work/logind.in"; sleep 12; shot resume-notice
    echo locks > "$work/logind.in"
    # Without a window manager the keyboard follows the pointer: OK on the box in the middle.
    xdotool mousemove 512 344 key Return
    sleep 1
    declare -A key=([1]="424 228" [2]="659 228" [3]="894 228" [4]="424 359" [5]="659 359"
                    [6]="894 359" [7]="424 490" [8]="659 490" [9]="894 490" [0]="659 621")
    for ((i = 0; i < ${#patient}; i++)); do tap ${key[${patient:i:1}]}; done
    tap 894 621; sleep 1; shot check-in
    kill $kiosk; wait $kiosk 2>/dev/null || true
'
cat "$work/logind.out"
echo "arrivals marked for $patient: before $arrived, now $(psql_ "$arrived_sql")"
echo "screenshots in $out"
