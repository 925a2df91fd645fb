// geoquill's load time beside a bare one-function addon: fresh node processes,
// the two interleaved so that machine noise falls on both alike. Also the
// time from require to the first answer against the sample world, and the
// cost of one request in a warm process.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const dir = process.env.KESTRUNE_ADDON_DIR;
if (!dir) throw new Error('KESTRUNE_ADDON_DIR is not set');
const ROUNDS = 30;

const requireOnly = `const t0 = process.hrtime.bigint(); require(FILE);
  console.log(Number(process.hrtime.bigint() - t0) / 1e6);`;
const probes = {
  'bare addon': requireOnly,
  geoquill: requireOnly,
  'geoquill, require to answer': `const t0 = process.hrtime.bigint();
    require(FILE).getCurrentLocation(() => console.log(Number(process.hrtime.bigint() - t0) / 1e6));`,
};
const files = {
  'bare addon': path.join(dir, 'bare_addon.node'),
  geoquill: path.join(dir, 'geoquill.node'),
  'geoquill, require to answer': path.join(dir, 'geoquill.node'),
};

const samples = Object.fromEntries(Object.keys(probes).map((name) => [name, []]));
for (let round = 0; round < ROUNDS; round++) {
  for (const [name, probe] of Object.entries(probes)) {
    const source = probe.replaceAll('FILE', JSON.stringify(files[name]));
    const run = spawnSync(process.execPath, ['-e', source], { encoding: 'utf8' });
    if (run.status !== 0) throw new Error(`${name}: ${run.stderr}`);
    samples[name].push(Number(run.stdout.trim()));
  }
}

const quantile = (values, q) => [...values].sort((a, b) => a - b)[Math.floor(q * (values.length - 1))];
console.log(`fresh processes, ${ROUNDS} each   median     p90`);
for (const [name, values] of Object.entries(samples)) {
  console.log(`  ${name.padEnd(28)} ${quantile(values, 0.5).toFixed(2).padStart(6)} ms ${quantile(values, 0.9).toFixed(2).padStart(6)} ms`);
}
const ratio = quantile(samples.geoquill, 0.5) / quantile(samples['bare addon'], 0.5);
console.log(`  geoquill / bare addon: ${ratio.toFixed(2)}x`);

// Warm: requests answered through the test-support addon's clock.
const require = createRequire(import.meta.url);
const geo = require(files.geoquill);
const sim = require(path.join(dir, 'kestrune_sim.node'));
const REQUESTS = 20000;
let answered = 0;
const requests = (count) => {
  for (let i = 0; i < count; i++) {
    geo.getCurrentLocation(() => { answered++; }, 5);
    sim.location.deliver({ locations: [{ lat: 1, lng: 2, accuracy: 3 }] });
    sim.runMainQueue();
    if (i % 1000 === 999) sim.reset();  // the in-memory action log is the stand-in's, not geoquill's
  }
};
requests(1000);  // warm-up
const rssBefore = process.memoryUsage().rss;
const t0 = process.hrtime.bigint();
requests(REQUESTS);
const perRequestUs = Number(process.hrtime.bigint() - t0) / 1e3 / REQUESTS;
const rssGrowthMb = (process.memoryUsage().rss - rssBefore) / 1048576;
const live = sim.live();
console.log(`warm: ${REQUESTS} requests, ${perRequestUs.toFixed(1)} us each (request, fix, answer, release);` +
  ` answered ${answered}; live managers ${live.locationManager}, delegates ${live.locationDelegate};` +
  ` rss growth ${rssGrowthMb.toFixed(1)} MB`);
