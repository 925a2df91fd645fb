echo "== lumenframe (loaded into node, with the test-support addon as the host's windows)"
ADDONS="$BIN/../addons"
node --input-type=module -e "
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const sim = require('$ADDONS/kestrune_sim.node');
const lf = require('$ADDONS/lumenframe.node');
const { handle } = sim.appkit.createHostWindow({ class: 'ElectronNSWindow', frame: [0, 782, 600, 200] });
console.log('   setWindowCornerRadius(handle, 14) ->', lf.setWindowCornerRadius(handle, 14));
console.log('   getWindowCornerRadius(handle)     ->', lf.getWindowCornerRadius(handle));
console.log('   performHapticFeedback(\"alignment\") ->', lf.performHapticFeedback('alignment'));
console.log('   installGetURLHandler()            ->', lf.installGetURLHandler());
sim.appkit.getURL('kestrune://open/settings?session=not-for-logs');
console.log('   drainPendingURLs()                ->', JSON.stringify(lf.drainPendingURLs()));
console.log('   drainPendingURLs() again          ->', JSON.stringify(lf.drainPendingURLs()));
" 2>&1
echo "   (what it did on the simulated Mac:)"
grep -E '"op":"(object.invoke|haptic.perform|appleEvent.setEventHandler)"' "$KESTRUNE_SIM_LOG" | tail -3 | sed 's/^/   /'
