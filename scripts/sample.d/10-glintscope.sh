echo "== glintscope (the focused element of the frontmost application)"
"$BIN/glintscope"
echo "== glintscope --input-map-focused"
"$BIN/glintscope" --input-map-focused
echo "== glintscope --input-map (editable inputs visible on screen, front to back)"
"$BIN/glintscope" --input-map
