# Sourced by scripts/test.sh: a throw-away CUPS server with a PDF printer for the printing tests.
# The server has its own configuration, spool and socket in a temporary folder; its PDF printer
# writes every job as a PDF into an output folder of its own. Stopped and removed on the way
# out, whatever the outcome. Exports CUPS_SERVER (the socket, which every CUPS client and Qt's
# printing use), NUVO_TEST_CUPS_PRINTER (the queue), NUVO_TEST_CUPS_OUTPUT (the PDF folder) and
# NUVO_TEST_CUPS_SPOOL (where the documents of the jobs are kept, d<job>-001).
# Without cupsd or the PDF printer (printer-driver-cups-pdf) the printing tests skip their cases.

nuvo_cups_dir=""
nuvo_cups_pid=""
nuvo_cups_instance_conf=""

nuvo_cups_stop() {
    if [ -n "$nuvo_cups_pid" ]; then
        kill "$nuvo_cups_pid" 2>/dev/null || true
        wait "$nuvo_cups_pid" 2>/dev/null || true
    fi
    nuvo_cups_pid=""
    [ -n "$nuvo_cups_instance_conf" ] && rm -f "$nuvo_cups_instance_conf"
    nuvo_cups_instance_conf=""
    [ -n "$nuvo_cups_dir" ] && rm -rf "$nuvo_cups_dir"
    nuvo_cups_dir=""
}

# Chain onto whatever cleanup the services sourced before us set up.
declare -F cleanup >/dev/null || cleanup() { :; }
eval "$(declare -f cleanup | sed '1s/^cleanup/_nuvo_cups_prev_cleanup/')"
cleanup() {
    nuvo_cups_stop
    _nuvo_cups_prev_cleanup
}

nuvo_cups_start() {
    local cupsd=/usr/sbin/cupsd backend=/usr/lib/cups/backend/cups-pdf
    local ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_noopt.ppd
    if [ ! -x "$cupsd" ] || [ ! -e "$backend" ] || [ ! -e "$ppd" ]; then
        echo "cups.sh: no cupsd or no PDF printer driver; printing tests will skip their cases" >&2
        return 0
    fi
    # The PDF printer reads its settings from the system's CUPS folder only, by instance name.
    if [ "$(id -u)" -ne 0 ] || [ ! -w /etc/cups ]; then
        echo "cups.sh: the PDF printer needs root to be set up; printing tests will skip their cases" >&2
        return 0
    fi
    nuvo_cups_dir=$(mktemp -d /tmp/nuvo-cups.XXXXXX)
    chmod 755 "$nuvo_cups_dir"
    local instance
    instance="nuvotest$$"
    mkdir -p "$nuvo_cups_dir"/{conf/ppd,spool/tmp,cache,state,log,pdf}
    chmod 1777 "$nuvo_cups_dir/pdf" "$nuvo_cups_dir/spool/tmp"
    chown -R lp "$nuvo_cups_dir/spool" "$nuvo_cups_dir/cache" 2>/dev/null || true

    cat >"$nuvo_cups_dir/conf/cups-files.conf" <<EOF
ServerRoot $nuvo_cups_dir/conf
RequestRoot $nuvo_cups_dir/spool
TempDir $nuvo_cups_dir/spool/tmp
CacheDir $nuvo_cups_dir/cache
StateDir $nuvo_cups_dir/state
AccessLog $nuvo_cups_dir/log/access_log
ErrorLog $nuvo_cups_dir/log/error_log
PageLog $nuvo_cups_dir/log/page_log
Sandboxing Relaxed
EOF
    cat >"$nuvo_cups_dir/conf/cupsd.conf" <<EOF
Listen $nuvo_cups_dir/cups.sock
# Each job's document as the printer received it stays in the spool folder: the PDF printer's
# output goes through PostScript, where the fonts lose their character codes, so tests read the
# text of a job there and its layout in the PDF printer's output.
PreserveJobFiles Yes
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOF
    nuvo_cups_instance_conf="/etc/cups/cups-pdf-$instance.conf"
    cat >"$nuvo_cups_instance_conf" <<EOF
Out $nuvo_cups_dir/pdf
AnonDirName $nuvo_cups_dir/pdf
Spool $nuvo_cups_dir/spool/cups-pdf
Log $nuvo_cups_dir/log
UserUMask 0000
Grp root
Label 1
TitlePref 1
EOF
    "$cupsd" -f -c "$nuvo_cups_dir/conf/cupsd.conf" -s "$nuvo_cups_dir/conf/cups-files.conf" \
        >"$nuvo_cups_dir/log/cupsd.out" 2>&1 &
    nuvo_cups_pid=$!
    export CUPS_SERVER="$nuvo_cups_dir/cups.sock"
    local up=""
    for _ in $(seq 1 100); do
        if [ -S "$CUPS_SERVER" ] && lpstat -r >/dev/null 2>&1; then
            up=yes
            break
        fi
        sleep 0.1
    done
    if [ -z "$up" ]; then
        echo "cups.sh: the test CUPS server did not start:" >&2
        cat "$nuvo_cups_dir/log/cupsd.out" "$nuvo_cups_dir/log/error_log" >&2 2>/dev/null || true
        unset CUPS_SERVER
        nuvo_cups_stop
        return 0
    fi
    if ! lpadmin -p NuvoPDF -E -v "cups-pdf:/$instance" -P "$ppd" \
        -o printer-error-policy=abort-job; then
        echo "cups.sh: the PDF printer could not be added" >&2
        unset CUPS_SERVER
        nuvo_cups_stop
        return 0
    fi
    export NUVO_TEST_CUPS_PRINTER=NuvoPDF
    export NUVO_TEST_CUPS_OUTPUT="$nuvo_cups_dir/pdf"
    export NUVO_TEST_CUPS_SPOOL="$nuvo_cups_dir/spool"
    echo "cups.sh: test CUPS server on $CUPS_SERVER, PDF printer NuvoPDF writing to $NUVO_TEST_CUPS_OUTPUT"
}

nuvo_cups_start
