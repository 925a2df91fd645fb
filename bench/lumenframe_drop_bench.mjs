// lumenframe's file-drop strip in the stand-in: the time a drag of N files
// holds the main thread when it enters the band (the "entered" report) and
// when it is released there ("dropped" and "exited"), for 4,000 and 40,000
// files, median of several drags. Every file comes both as a file URL and in
// the filename list (as Finder offers them), so half the paths are repeats.
// The goal: 40,000 files cost at most about 10 times what 4,000 cost.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const dir = process.env.KESTRUNE_ADDON_DIR;
if (!dir) throw new Error('KESTRUNE_ADDON_DIR is not set');
const lf = require(path.join(dir, 'lumenframe.node'));
const sim = require(path.join(dir, 'kestrune_sim.node'));

const RUNS = 7;
const { drag } = sim.appkit;
// A host 600 x 200 at (0, 800): its band is (0, 860, 600, 140).
const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200], level: 3 });
let received = 0;
if (!lf.installNotchFileDropTarget(host.handle, (report) => { received += report.filePaths.length; })) {
  throw new Error('the drop target did not install');
}

const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

function drop(count) {
  const files = Array.from({ length: count }, (_, i) => `/Users/me/Pictures/shoot-${i % 40}/IMG_${i}.heic`);
  drag.begin({ files, filenames: files });
  drag.move(300, 700);  // below the window
  received = 0;
  let t0 = process.hrtime.bigint();
  drag.move(300, 900);
  const enter = ms(t0);
  if (received !== count) throw new Error(`entered with ${received} of ${count} paths`);
  received = 0;
  t0 = process.hrtime.bigint();
  drag.release();
  const release = ms(t0);
  if (received !== count) throw new Error(`dropped ${received} of ${count} paths`);
  sim.reset();  // the stand-in's action log, not the addon's state
  return { enter, release };
}

const results = {};
for (const count of [4_000, 40_000]) {
  drop(count);  // warm-up
  const runs = Array.from({ length: RUNS }, () => drop(count));
  results[count] = { enter: median(runs.map((r) => r.enter)), release: median(runs.map((r) => r.release)) };
}
lf.uninstallNotchFileDropTarget();

console.log(`file drag, median of ${RUNS} drags (each file as URL and filename):`);
for (const [count, r] of Object.entries(results)) {
  console.log(`  ${String(count).padStart(6)} files  enter ${r.enter.toFixed(2).padStart(8)} ms  release ${r.release.toFixed(2).padStart(8)} ms`);
}
// A list kept by searching it grows a hundredfold for ten times the files;
// cache effects alone stay well below 30x.
for (const phase of ['enter', 'release']) {
  const ratio = results[40_000][phase] / results[4_000][phase];
  console.log(`  ${phase}: 40,000 / 4,000 = ${ratio.toFixed(1)}x (goal: about 10x, linear)${ratio > 30 ? '  NOT LINEAR' : ''}`);
  if (ratio > 30) process.exitCode = 1;
}
