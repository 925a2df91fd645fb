// lumenframe's glass surfaces in the stand-in: the cost of one morph frame
// (path build and apply, on the display link) for each notch surface, and
// 1,000 install/sync/uninstall cycles of each surface with the live objects
// and resident memory before and after.
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);
const dir = process.env.KESTRUNE_ADDON_DIR;
if (!dir) throw new Error('KESTRUNE_ADDON_DIR is not set');
const lf = require(path.join(dir, 'lumenframe.node'));
const sim = require(path.join(dir, 'kestrune_sim.node'));

sim.configure({
  system: { osVersion: '26.0' },
  appkit: {
    classes: [{
      name: 'NSGlassEffectView', superclass: 'NSView', kind: 'view',
      selectors: { '_setPath:': true, 'set_variant:': true, 'set_contentLensing:': true, 'setTintColor:': true, contentView: true },
      keys: { style: 'ok', tintColor: 'ok', _contentLensing: 'ok', contentLensing: 'ok', cornerRadius: 'ok', effectIsInteractive: 'ok' },
    }],
  },
});

function window(frame) {
  return sim.appkit.createHostWindow({ frame, class: 'NSWindow', visible: true, contentView: { class: 'NSView', subviews: [{}, {}] } });
}

function framesPerMs(label, start, morph) {
  const frames = 12_000;
  start();
  let fired = 0;
  const t0 = process.hrtime.bigint();
  while (fired < frames) {
    morph(fired);
    fired += sim.advance(1000);  // 120 frames per second on the default screen
  }
  const ns = Number(process.hrtime.bigint() - t0);
  console.log(`${label}: ${(ns / fired / 1000).toFixed(2)} µs per frame (${fired} frames)`);
}

const top = window([356, 922, 800, 60]);
lf.installNotchLiquidGlass(top.handle);
framesPerMs('top-notch morph frame', () => lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true }),
  (i) => lf.syncNotchLiquidGlass({ visualWidth: (i / 120) % 2 ? 600 : 200, height: 40, active: true, durationMs: 60_000 }));
lf.uninstallNotchLiquidGlass();

const side = window([0, 400, 300, 200]);
lf.installSideNotchLiquidGlass(side.handle);
framesPerMs('side-notch morph frame', () => lf.syncSideNotchLiquidGlass({ surfaceWidth: 0, surfaceHeight: 40, active: true }),
  (i) => lf.syncSideNotchLiquidGlass({ surfaceWidth: (i / 120) % 2 ? 80 : 10, surfaceHeight: 120, shoulder: 8, active: true, durationMs: 60_000 }));
lf.uninstallSideNotchLiquidGlass();

const plates = window([0, 0, 400, 400]);
const cycles = {
  'top notch': () => {
    lf.installNotchLiquidGlass(top.handle);
    lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true });
    lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 50 });
    sim.advance(60);
    lf.uninstallNotchLiquidGlass();
  },
  'side notch': () => {
    lf.installSideNotchLiquidGlass(side.handle);
    lf.syncSideNotchLiquidGlass({ surfaceWidth: 10, surfaceHeight: 40, active: true });
    lf.syncSideNotchLiquidGlass({ surfaceWidth: 80, surfaceHeight: 120, active: true, durationMs: 50 });
    sim.advance(60);
    lf.uninstallSideNotchLiquidGlass();
  },
  'file drop target': () => {
    lf.installNotchFileDropTarget(top.handle, () => {});
    sim.appkit.drag.begin({ files: ['/Users/me/a.txt'] });
    sim.appkit.drag.move(700, 950);
    sim.appkit.drag.release();
    lf.uninstallNotchFileDropTarget();
  },
  'notification plates': () => {
    lf.installNotificationMaterials(plates.handle);
    lf.syncNotificationMaterials({ rects: [{ left: 20, top: 10, width: 300, height: 80 }, { left: 20, top: 200, width: 300, height: 80, visibleBottomBand: 10 }] });
    lf.uninstallNotificationMaterials();
  },
};

// The stand-in keeps the latest 200,000 actions in memory: fill that buffer
// first, so that the figures below show the addon's memory, not the log's.
for (let i = 0; i < 3000; i++) cycles['top notch']();

const kinds = ['window', 'view', 'layer', 'path', 'displayLink', 'timer', 'notificationObserver', 'eventMonitor',
  'repeatingTasks', 'delayedTasks'];
for (const [label, cycle] of Object.entries(cycles)) {
  cycle();  // warm-up: caches and classes made on first use
  globalThis.gc?.();
  const baseline = sim.live();
  const rss0 = process.memoryUsage().rss;
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < 1000; i++) cycle();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  globalThis.gc?.();
  const rss1 = process.memoryUsage().rss;
  const after = sim.live();
  const same = kinds.every((k) => (after[k] ?? 0) === (baseline[k] ?? 0));
  console.log(`${label}: 1000 cycles in ${ms.toFixed(1)} ms; live counts ${same ? 'back at baseline' : 'CHANGED ' + JSON.stringify({ baseline, after })}; ` +
    `RSS grew ${((rss1 - rss0) / 1048576).toFixed(2)} MiB`);
}
