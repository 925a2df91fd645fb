# songloom: the Apple Music service, one JSON request per line; here it
# answers "status" and "now_playing" on the sample world, then ends with its
# input (playback stopped, exit status 0).
echo "== songloom (status, now_playing)"
printf '%s\n' '{"id":"1","command":"status"}' '{"id":"2","command":"now_playing"}' |
  "$BIN/songloom" | sed 's/^/   /'
