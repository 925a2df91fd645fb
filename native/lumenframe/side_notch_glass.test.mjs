import test from 'node:test';
import assert from 'node:assert/strict';
import { lf, sim, glassWorld, hostWindow, tree, findNode, counters, live } from './glass_fixtures.mjs';

const K = 0.5522847498307936;
const BH = 200;

function installed(options = {}) {
  glassWorld(options);
  const w = hostWindow({ frame: [0, 600, 300, BH] });
  assert.equal(lf.installSideNotchLiquidGlass(w.handle), true);
  return w;
}

function content(w) {
  return tree(w).frameView.subviews.at(-1);
}

function parts(w) {
  const c = content(w);
  const [glass, dark, foreground] = c.subviews;
  return { c, glass, dark, foreground };
}

test('install puts glass and dark at the back and the subviews into the foreground', () => {
  glassWorld({ osVersion: '15.0' });
  const old = hostWindow({ frame: [0, 600, 300, BH] });
  assert.equal(lf.installSideNotchLiquidGlass(old.handle), false);
  const w = installed();
  const { c, glass, dark, foreground } = parts(w);
  assert.equal(c.subviews.length, 3);
  assert.equal(glass.class, 'NSGlassEffectView');
  assert.equal(glass.hidden, true);
  assert.equal(glass.alpha, 0);
  assert.deepEqual(glass.material.tintColor, { space: 'sRGB', components: [0, 0, 0.015, 0.9] });
  assert.deepEqual(glass.layer.shadow.color, { space: 'sRGB', components: [1, 1, 1, 1] });
  assert.equal(glass.layer.shadow.radius, 2);
  assert.equal(dark.hidden, true);
  assert.deepEqual(dark.layer.backgroundColor.components, [0, 0, 6 / 255, 0.95]);
  assert.equal(foreground.subviews.length, 2);
  assert.ok(foreground.layer.mask);
  assert.equal(lf.uninstallSideNotchLiquidGlass(), true);
  const back = content(w);
  assert.equal(back.subviews.length, 2);
  assert.deepEqual(back.subviews.map((v) => v.id), foreground.subviews.map((v) => v.id));
  assert.deepEqual(counters().observers, { default: [], workspace: [] });
});

test('a content view without subviews, or a glass without _setPath:, is not installed', () => {
  glassWorld();
  const bare = hostWindow({ subviews: 0 });
  assert.equal(lf.installSideNotchLiquidGlass(bare.handle), false);
  glassWorld({ selectors: { '_setPath:': false } });
  const w = hostWindow();
  assert.equal(lf.installSideNotchLiquidGlass(w.handle), false);
  assert.equal(content(w).subviews.length, 2);
});

test('derivation examples of the tab geometry', () => {
  const w = installed();
  const cases = [
    { options: { surfaceWidth: 0, surfaceHeight: 40 }, rs: 10, s: 0, W: 0 },
    { options: { surfaceWidth: 10, surfaceHeight: 40, shoulder: 6 }, rs: 9, s: 6, W: 10 },
    { options: { surfaceWidth: 20, surfaceHeight: 40, shoulder: 6 }, rs: 6, s: 6, W: 20 },
  ];
  for (const { options, rs, s, W } of cases) {
    assert.equal(lf.syncSideNotchLiquidGlass({ ...options, surfaceLeft: 5, surfaceTop: 10, active: true }), true);
    const path = parts(w).glass.material['_setPath:'];
    const y0 = BH - 10;
    assert.deepEqual([path[0].x, path[0].y], [4, y0]);
    assert.ok(Math.abs(path[2].x - (5 + s)) < 1e-9 && Math.abs(path[2].y - (y0 - rs)) < 1e-9, JSON.stringify(options));
    assert.ok(Math.abs(path[2].c1[1] - (y0 - K * rs)) < 1e-9);
    assert.ok(Math.abs(path[5].x - (5 + W)) < 1e-9, JSON.stringify(options));
    // The same path is the shadow's and both masks'.
    const { glass, dark, foreground } = parts(w);
    assert.deepEqual(glass.layer.shadow.path, path);
    assert.deepEqual(dark.layer.mask.path, path);
    assert.deepEqual(foreground.layer.mask.path, path);
  }
  lf.uninstallSideNotchLiquidGlass();
});

test('shadow opacity at the widths where it changes', () => {
  const w = installed();
  const cases = [[2, 0.06], [4, 0.12], [10, 0.12], [18, 0.12], [30, 0.06], [42, 0], [80, 0], [0, 0]];
  for (const [width, opacity] of cases) {
    lf.syncSideNotchLiquidGlass({ surfaceWidth: width, surfaceHeight: 60, shoulder: 4, active: true });
    assert.equal(parts(w).glass.layer.shadow.opacity, Math.fround(opacity), `width ${width}`);
  }
  lf.uninstallSideNotchLiquidGlass();
});

test('the clip truth table', () => {
  const w = installed();
  const masked = () => Boolean(parts(w).foreground.layer.mask);
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 40, surfaceHeight: 60, active: true, clipContent: false });
  assert.equal(masked(), false);
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 40, surfaceHeight: 60, active: true });
  assert.equal(masked(), true);
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 40, surfaceHeight: 60, active: false });
  assert.equal(masked(), false);  // glass now at alpha 0
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 0, surfaceHeight: 60, active: false });
  assert.equal(masked(), false);  // collapsed but not visible
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 40, surfaceHeight: 60, active: true });
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 0, surfaceHeight: 60, active: false, durationMs: 200 });
  assert.equal(masked(), true);  // collapsed and still visible
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 0, surfaceHeight: 60, active: false, clipContent: false, durationMs: 200 });
  assert.equal(masked(), false);
  lf.uninstallSideNotchLiquidGlass();
});

test('an inactive target fades out; a collapse keeps its alpha until hidden', () => {
  const w = installed();
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 40, surfaceHeight: 60, active: true });
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 30, surfaceHeight: 60, active: false, durationMs: 200 });
  sim.advance(100);
  const mid = parts(w);
  assert.ok(mid.glass.alpha > 0 && mid.glass.alpha < 1, `alpha ${mid.glass.alpha}`);
  assert.equal(mid.dark.alpha, mid.glass.alpha);
  sim.advance(110);
  const end = parts(w);
  assert.equal(end.glass.hidden, true);
  assert.equal(end.glass.alpha, 0);
  assert.equal(live().repeatingTasks, 0);

  lf.syncSideNotchLiquidGlass({ surfaceWidth: 40, surfaceHeight: 60, active: true });
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 0, surfaceHeight: 60, active: false, durationMs: 200 });
  sim.advance(100);
  assert.equal(parts(w).glass.alpha, 1);
  sim.advance(110);
  assert.equal(parts(w).glass.hidden, true);
  assert.equal(parts(w).glass.alpha, 0);
  lf.uninstallSideNotchLiquidGlass();
});

test('a same target keeps its morph; the last frame is the target', () => {
  const w = installed();
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 10, surfaceHeight: 40, active: true });
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 60, surfaceHeight: 80, active: true, durationMs: 300 });
  sim.advance(50);
  const scheduled = () => sim.actions().filter((a) => a.op === 'displayLink.schedule').length;
  const n = scheduled();
  assert.equal(lf.syncSideNotchLiquidGlass({ surfaceWidth: 60.001, surfaceHeight: 80, active: true, durationMs: 300 }), true);
  assert.equal(scheduled(), n);
  sim.advance(400);
  assert.equal(live().repeatingTasks, 0);
  const before = parts(w).glass.material['_setPath:'];
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 60, surfaceHeight: 80, active: true });
  assert.deepEqual(parts(w).glass.material['_setPath:'], before);
  lf.uninstallSideNotchLiquidGlass();
});

test('before macOS 14 the first frame is applied inside the sync, on a timer', () => {
  const w = installed();
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 10, surfaceHeight: 40, active: true });
  const sets = counters().glassPathsSet;
  sim.configure({ system: { osVersion: '13.0' } });
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 60, surfaceHeight: 80, active: true, durationMs: 300 });
  assert.equal(counters().glassPathsSet, sets + 1);
  assert.ok(sim.actions().some((a) => a.op === 'timer.schedule'));
  sim.advance(400);
  assert.equal(live().repeatingTasks, 0);
  sim.configure({ system: { osVersion: '26.0' } });
  lf.uninstallSideNotchLiquidGlass();
  void w;
});

test('non-finite options count as absent and never reach a frame', () => {
  const w = installed();
  lf.syncSideNotchLiquidGlass({ surfaceWidth: 10, surfaceHeight: 40, active: true });
  const bad = [
    { surfaceWidth: NaN, surfaceHeight: Infinity }, { surfaceLeft: -Infinity, shoulder: NaN, cornerRadius: Infinity },
    { durationMs: Infinity }, { durationMs: NaN }, { durationMs: 1e300, bezier: [NaN, 1, 0, 1] },
  ];
  for (const change of bad) {
    assert.equal(lf.syncSideNotchLiquidGlass({ surfaceWidth: 30, surfaceHeight: 40, active: true, ...change }), true);
    sim.advance(10_100);
    assert.equal(live().repeatingTasks, 0, JSON.stringify(change));
    const { glass } = parts(w);
    for (const e of glass.material['_setPath:']) {
      for (const v of [e.x, e.y, ...(e.c1 ?? []), ...(e.c2 ?? [])]) if (v !== undefined) assert.equal(typeof v, 'number');
    }
    assert.equal(typeof glass.alpha, 'number');
    assert.ok(Number.isFinite(glass.alpha));
  }
  lf.uninstallSideNotchLiquidGlass();
});

test('options are read before the platform work: a getter that uninstalls', () => {
  const w = installed();
  const options = { surfaceHeight: 40, active: true };
  Object.defineProperty(options, 'surfaceWidth', { get() { lf.uninstallSideNotchLiquidGlass(); return 20; } });
  assert.equal(lf.syncSideNotchLiquidGlass(options), false);
  assert.equal(content(w).subviews.length, 2);
});

test('the window gone: sync is false', () => {
  glassWorld();
  const w = hostWindow({ frame: [0, 600, 300, BH] });
  assert.equal(lf.installSideNotchLiquidGlass(w.handle), true);
  sim.appkit.closeWindow(w.id);
  assert.equal(lf.syncSideNotchLiquidGlass({ surfaceWidth: 30, surfaceHeight: 40, active: true }), false);
  assert.equal(lf.uninstallSideNotchLiquidGlass(), true);
});

test('live objects are back at their baseline after 1,000 cycles', () => {
  glassWorld();
  const w = hostWindow({ frame: [0, 600, 300, BH] });
  lf.installSideNotchLiquidGlass(w.handle);
  lf.uninstallSideNotchLiquidGlass();
  const baseline = live();
  for (let i = 0; i < 1000; i++) {
    assert.equal(lf.installSideNotchLiquidGlass(w.handle), true);
    lf.syncSideNotchLiquidGlass({ surfaceWidth: 10 + (i % 7), surfaceHeight: 40, active: true });
    if (i % 10 === 0) {
      lf.syncSideNotchLiquidGlass({ surfaceWidth: 60, surfaceHeight: 80, active: i % 20 === 0, durationMs: 100 });
      sim.advance(i % 30 ? 50 : 150);
    }
    assert.equal(lf.uninstallSideNotchLiquidGlass(), true);
  }
  const after = live();
  for (const kind of ['view', 'layer', 'path', 'displayLink', 'timer', 'notificationObserver', 'repeatingTasks']) {
    assert.equal(after[kind] ?? 0, baseline[kind] ?? 0, kind);
  }
});

// Last in this file: the refused restore lasts for the process.
test('subviews the host moves or removes: install and uninstall refuse and change nothing', () => {
  const w = installed();
  const { foreground, c } = parts(w);
  const [a, b] = foreground.subviews;
  assert.equal(sim.surfaces.moveView(w.id, a.id, b.id), true);
  const before = JSON.stringify(content(w));
  assert.equal(lf.uninstallSideNotchLiquidGlass(), false);
  assert.equal(JSON.stringify(content(w)), before);
  assert.equal(lf.installSideNotchLiquidGlass(w.handle), false);
  // Taken out of the tree altogether: still refused, as long as it is saved.
  assert.equal(sim.surfaces.moveView(w.id, a.id, null), true);
  assert.equal(lf.uninstallSideNotchLiquidGlass(), false);
  // The saved subview has no superview now, so the surface stays as it is
  // for the rest of the process, on any window.
  sim.appkit.closeWindow(w.id);
  const other = hostWindow({ frame: [0, 600, 300, BH] });
  assert.equal(lf.installSideNotchLiquidGlass(other.handle), false);
  void c;
});

