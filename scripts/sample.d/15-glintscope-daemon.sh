echo "== glintscope --daemon (the init event, then one reply per request, matched by id)"
requests=(
  '{"id":"1","command":"ping"}'
  '{"id":"2","command":"focused-element-info"}'
  '{"id":"3","command":"window-at-point","x":1300,"y":600}'
  '{"id":"4","command":"window-at-point","x":500,"y":300,"excludePid":412}'
)
coproc GLINTSCOPE { "$BIN/glintscope" --daemon; }
printf '%s\n' "${requests[@]}" >&"${GLINTSCOPE[1]}"
# The daemon ends as soon as its input closes, so read every answer first.
for _ in $(seq $(( ${#requests[@]} + 1 ))); do
  IFS= read -r -t 10 line <&"${GLINTSCOPE[0]}" || break
  echo "   $line"
done
eval "exec ${GLINTSCOPE[1]}>&-"
wait "$GLINTSCOPE_PID"
