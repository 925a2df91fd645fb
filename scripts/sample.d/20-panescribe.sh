# panescribe: the text and outline of the front window, then a read of
# the same application by process id with a small budget.
echo "== panescribe get-window-text (front window)"
reply=$(printf '%s\n' '{"command":"get-window-text","requestId":"sample-1"}' | "$BIN/panescribe")
echo "   $reply"
python3 - "$reply" <<'PY'
import json, sys
reply = json.loads(sys.argv[1])
print("   app: %s, window: %s, elements visited: %s" %
      (reply.get("appName"), reply.get("windowTitle"), reply.get("elementCount")))
print("   -- text --")
for line in reply.get("text", "").split("\n"):
    print("   " + line)
print("   -- outline --")
for line in reply.get("tree", "").split("\n"):
    print("   " + line)
PY
echo "== panescribe get-window-text (pid 412, 40 characters, no outline; then an unknown command)"
printf '%s\n%s' '{"command":"get-window-text","requestId":"sample-2","targetPid":412,"maxTextLength":40,"includeTree":false}' \
  '{"command":"GET-WINDOW-TEXT","requestId":"sample-3"}' | "$BIN/panescribe" | sed 's/^/   /'
