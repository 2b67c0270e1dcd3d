# Sourced by scripts/run-demo.sh: the demonstration database and the data link file that names
# it, the only one in the Data Links folder, so the kiosk takes it without asking. Built anew
# each day, so that today's bookings lie around the current time.
nuvo_demo_db="$demo_dir/demo.sqlite"
nuvo_demo_links="$VX_COMMON_FILES/System/Ole DB/Data Links"
nuvo_demo_day="$demo_dir/demo.sqlite.day"
if [ ! -f "$nuvo_demo_db" ] || [ ! -f "$nuvo_demo_links/demo.udl" ] \
    || [ "$(cat "$nuvo_demo_day" 2>/dev/null)" != "$(date +%F)" ]; then
    "$build_dir/bin/nuvo-demo-db" --sqlite "$nuvo_demo_db" --data-links "$nuvo_demo_links" --replace
    date +%F > "$nuvo_demo_day"
fi
