# The sample world's calendar store is made (and seeded) in a temporary
# directory for this run only, through XDG_DATA_HOME.
store_home=$(mktemp -d)
trap 'rm -rf "$store_home"' EXIT
export XDG_DATA_HOME=$store_home
today=$(date -d 'today 00:00' +%s)
tomorrow=$(date -d 'tomorrow 00:00' +%s)
echo "== chronolet list-calendars"
"$BIN/chronolet" list-calendars
echo "== chronolet list-events (today)"
"$BIN/chronolet" list-events "{\"start\": $today, \"end\": $tomorrow}"
