#!/usr/bin/env bash
# Sets up and runs the kiosk on its embedded demonstration database.
# With no $DISPLAY the kiosk runs under Xvfb and a screenshot is written.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build_dir=${NUVO_BUILD_DIR:-$here/build}
demo_dir=${NUVO_DEMO_DIR:-$here/demo}
mkdir -p "$demo_dir"

# The kiosk keeps its settings in two registry hives; the demonstration keeps its own.
export VX_REGISTRY_USER=${VX_REGISTRY_USER:-$demo_dir/registry-user.ini}
export VX_REGISTRY_MACHINE=${VX_REGISTRY_MACHINE:-$demo_dir/registry-machine.ini}
export VX_COMMON_FILES=${VX_COMMON_FILES:-$demo_dir/Common Files}
export VX_APPDATA=${VX_APPDATA:-$demo_dir/appdata}

for hook in "$here"/scripts/demo.d/*.sh; do
    [ -e "$hook" ] || continue
    # shellcheck disable=SC1090
    source "$hook"
done

cd "$demo_dir"
if [ -n "${DISPLAY:-}" ]; then
    exec "$build_dir/bin/zentra-nuvo" "$@"
fi

screenshot=${NUVO_SCREENSHOT:-$demo_dir/screenshot.png}
seconds=${NUVO_DEMO_SECONDS:-8}
echo "No display: running the kiosk under Xvfb for $seconds s, screenshot to $screenshot"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" "${@:4}" & pid=$!
    sleep "$2"
    import -window root "$3" || xwd -root -silent | convert xwd:- "$3"
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
' _ "$build_dir/bin/zentra-nuvo" "$seconds" "$screenshot" "$@"
echo "Screenshot: $screenshot"
