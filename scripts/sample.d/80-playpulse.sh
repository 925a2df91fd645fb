echo "== playpulse play-pause"
"$BIN/playpulse" play-pause
echo "   (what it did on the simulated Mac:)"
grep -E '"op":"(media-remote-command|post-event)"' "$KESTRUNE_SIM_LOG" | tail -2 | sed 's/^/   /'
