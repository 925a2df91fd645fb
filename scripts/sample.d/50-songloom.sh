# songloom: the Apple Music service, one JSON request per line; here it
# answers "status" and "now_playing" on the sample world, then ends with its
# input (playback stopped, exit status 0).
echo "== songloom (status, now_playing)"
printf '%s\n' '{"id":"1","command":"status"}' '{"id":"2","command":"now_playing"}' |
  "$BIN/songloom" | sed 's/^/   /'

# A session that uses the handles it is given: connect, a catalog search,
# play the first song, now playing, then a new playlist with that song,
# verified by reading it back.
echo "== songloom (connect, search, play, now_playing, create_playlist)"
coproc SONGLOOM { "$BIN/songloom"; }
ask() {
  printf '%s\n' "$1" >&"${SONGLOOM[1]}"
  IFS= read -r reply <&"${SONGLOOM[0]}"
  echo "   > $1"
  echo "   < $reply"
}
firstHandle() { grep -o '"item_id":"[^"]*"' <<<"$reply" | head -n 1 | cut -d '"' -f 4; }
ask '{"id":"c","command":"connect"}'
ask '{"id":"s","command":"search","args":{"query":"blue","limit":2}}'
song=$(firstHandle)
ask '{"id":"p","command":"play","args":{"item_id":"'"$song"'"}}'
ask '{"id":"n","command":"now_playing"}'
ask '{"id":"w","command":"create_playlist","args":{"name":"Sample","item_ids":["'"$song"'"]}}'
exec {SONGLOOM[1]}>&-
wait "$SONGLOOM_PID"
echo "   exit status $?"
