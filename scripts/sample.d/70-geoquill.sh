# geoquill is loaded into node as the host loads it; the sample world's Mac
# is authorized and has a fix as soon as updates start.
echo "== geoquill getCurrentLocation (in node)"
node -e '
const geo = require(process.argv[1]);
geo.getCurrentLocation((result) => console.log(JSON.stringify(result)), 10);
' "$BIN/../addons/geoquill.node"
echo "   (what it did on the simulated Mac:)"
grep -E '"op":"location-(start|stop)"' "$KESTRUNE_SIM_LOG" | tail -2 | sed 's/^/   /'
