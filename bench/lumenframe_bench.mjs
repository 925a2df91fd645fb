// lumenframe's load time next to a bare addon's, each required in fresh node
// processes (median of the runs), and the live objects of the simulated Mac
// after 1,000 window create/control/destroy cycles.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { createRequire } from 'node:module';

const dir = process.env.KESTRUNE_ADDON_DIR;
if (!dir) throw new Error('KESTRUNE_ADDON_DIR is not set');
const RUNS = 25;

function requireMs(file) {
  const source = `const t0 = process.hrtime.bigint(); require(${JSON.stringify(file)});` +
    `console.log(Number(process.hrtime.bigint() - t0) / 1e6);`;
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const run = spawnSync(process.execPath, ['-e', source], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(run.stderr);
    times.push(Number(run.stdout.trim()));
  }
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const bare = requireMs(path.join(dir, 'bare_addon.node'));
const lumenframe = requireMs(path.join(dir, 'lumenframe.node'));
console.log(`require, median of ${RUNS} fresh processes:`);
console.log(`  bare addon  ${bare.toFixed(2)} ms`);
console.log(`  lumenframe  ${lumenframe.toFixed(2)} ms  (${(lumenframe / bare).toFixed(2)}x; goal < 3x)`);

const require = createRequire(import.meta.url);
const sim = require(path.join(dir, 'kestrune_sim.node'));
const lf = require(path.join(dir, 'lumenframe.node'));
// Kinds seen once stay listed at 0; only the non-zero counts matter.
const counts = () => JSON.stringify(Object.fromEntries(Object.entries(sim.live()).filter(([, n]) => n !== 0)));
const before = counts();
const CYCLES = 1000;
const t0 = process.hrtime.bigint();
for (let i = 0; i < CYCLES; i++) {
  const { id, handle } = sim.appkit.createHostWindow({
    frame: [0, 782, 600, 200],
    contentView: { subviews: [{ class: 'NSVisualEffectView', maskImage: true }] },
  });
  lf.setWindowCornerRadius(handle, 12);
  lf.getWindowCornerRadius(handle);
  lf.setWindowExcludedFromWindowsMenu(handle, true);
  lf.setWindowKeyboardFocus(handle, i % 2 === 0);
  sim.appkit.closeWindow(id);
  if (lf.getWindowCornerRadius(handle) !== -1) throw new Error('a closed window still answers');
}
const perCycle = Number(process.hrtime.bigint() - t0) / 1e6 / CYCLES;
const after = counts();
console.log(`${CYCLES} window cycles: ${perCycle.toFixed(3)} ms each`);
console.log(`  live before ${before}`);
console.log(`  live after  ${after}  ${before === after ? '(at baseline)' : '(NOT at baseline)'}`);
if (before !== after) process.exitCode = 1;
