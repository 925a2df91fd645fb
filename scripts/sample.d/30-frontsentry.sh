echo "== frontsentry (the frontmost application, reported once)"
report=$("$BIN/frontsentry")
if [ -z "$report" ]; then
  echo "   (no application is frontmost in the sample world)"
else
  # The icon is a long data URL; show its start and length only.
  icon=$(printf '%s' "$report" | sed -n 's/.*"iconBase64":"\([^"]*\)".*/\1/p')
  printf '%s\n' "$report" |
    sed 's|"iconBase64":"data:image/png;base64,[^"]*"|"iconBase64":"data:image/png;base64,..."|' |
    sed 's/^/   /'
  [ -n "$icon" ] && echo "   (iconBase64: ${#icon} characters, a 32x32 PNG)"
fi
bundle=$(printf '%s' "$report" | sed -n 's/.*"bundleId":"\([^"]*\)".*/\1/p')
bundle=${bundle:-com.apple.finder}
echo "== frontsentry window-bounds $bundle"
"$BIN/frontsentry" window-bounds "$bundle" | sed 's/^/   /'
