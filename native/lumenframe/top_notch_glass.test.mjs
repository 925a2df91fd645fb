import test from 'node:test';
import assert from 'node:assert/strict';
import { runNode } from '../addon/test_support/harness.mjs';
import { lf, sim, glassWorld, hostWindow, tree, findNode, counters, live } from './glass_fixtures.mjs';

const K = 0.5522847498307936;

function installed(options = {}) {
  glassWorld(options);
  const w = hostWindow();
  const root = sim.appkit.window(w.id);
  assert.equal(lf.installNotchLiquidGlass(w.handle), true);
  return { w, rootId: root.frameView.subviews.at(-1).id };
}

function glassNode(w) {
  return findNode(tree(w), (n) => n.class === 'NSGlassEffectView');
}

function glassPath(w) {
  return glassNode(w).material['_setPath:'];
}

// The silhouette's elements for a geometry, as the platform records them.
function silhouette(W, H, w, h, r) {
  const x0 = (W - w) / 2, x1 = x0 + w, b = H - h;
  return [
    { op: 'move', x: x0, y: H + 1 },
    { op: 'line', x: x1, y: H + 1 },
    { op: 'line', x: x1, y: H },
    { op: 'curve', c1: [x1 - K * r, H], c2: [x1 - r, H - r + K * r], x: x1 - r, y: H - r },
    { op: 'line', x: x1 - r, y: b + r },
    { op: 'curve', c1: [x1 - r, b + r - K * r], c2: [x1 - 2 * r + K * r, b], x: x1 - 2 * r, y: b },
    { op: 'line', x: x0 + 2 * r, y: b },
    { op: 'curve', c1: [x0 + 2 * r - K * r, b], c2: [x0 + r, b + r - K * r], x: x0 + r, y: b + r },
    { op: 'line', x: x0 + r, y: H - r },
    { op: 'curve', c1: [x0 + r, H - r + K * r], c2: [x0 + K * r, H], x: x0, y: H },
    { op: 'close' },
  ];
}

function assertPathNear(actual, expected) {
  assert.equal(actual.length, expected.length);
  expected.forEach((e, i) => {
    const a = actual[i];
    assert.equal(a.op, e.op, `element ${i}`);
    for (const key of ['x', 'y']) if (key in e) assert.ok(Math.abs(a[key] - e[key]) < 1e-9, `element ${i} ${key}: ${a[key]} vs ${e[key]}`);
    for (const key of ['c1', 'c2']) {
      if (key in e) e[key].forEach((v, j) => assert.ok(Math.abs(a[key][j] - v) < 1e-9, `element ${i} ${key}`));
    }
  });
}

test('preconditions: bad handles and a missing glass class give false', () => {
  // First in this process: the glass class does not exist yet.
  glassWorld({ glass: false });
  const w = hostWindow();
  assert.equal(lf.installNotchLiquidGlass(w.handle), false);
  glassWorld();
  for (const handle of [undefined, 5, 'x', Buffer.alloc(0), Buffer.alloc(4), Buffer.alloc(8), new DataView(new ArrayBuffer(2))]) {
    assert.equal(lf.installNotchLiquidGlass(handle), false);
  }
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30 }), false);
});

test('on an older system nothing is touched and health is all false', () => {
  glassWorld({ osVersion: '15.0' });
  const w = hostWindow();
  const before = JSON.stringify(tree(w));
  assert.equal(lf.installNotchLiquidGlass(w.handle), false);
  assert.equal(JSON.stringify(tree(w)), before);
  assert.deepEqual(lf.getNotchLiquidGlassHealth(), { installed: false, healthy: false, contentHosted: false });
  assert.equal(lf.uninstallNotchLiquidGlass(), true);
});

test('install builds the hosted tree, and uninstall puts the host content back', () => {
  const { w, rootId } = installed();
  const t = tree(w);
  const container = t.frameView.subviews.at(-1);
  assert.notEqual(container.id, rootId);
  assert.deepEqual(container.frame, [0, 0, 800, 60]);
  const [surface, foreground] = container.subviews;
  assert.equal(surface.hidden, true);
  assert.equal(surface.subviews[0].class, 'NSGlassEffectView');
  const [glass, dark] = surface.subviews;
  assert.equal(glass.hidden, false);
  assert.equal(glass.alpha, 1);
  assert.equal(dark.hidden, true);
  assert.deepEqual(glass.material.tintColor, { space: 'sRGB', components: [0, 0, 0.02, 0.18] });
  assert.equal(glass.values.style, 0);
  assert.equal(glass.values._contentLensing, 3);
  assert.equal(glass.values['set_variant:'], 11);
  assertPathNear(glass.material['_setPath:'], silhouette(800, 60, 176, 4, 2));
  assertPathNear(dark.layer.mask.path, silhouette(800, 60, 176, 4, 2));
  assertPathNear(foreground.layer.mask.path, silhouette(800, 60, 176, 4, 2));
  const gradient = dark.layer.sublayers[0];
  assert.deepEqual(gradient.locations, [0, 0.53, 1]);
  // The screen's top safe area (32) over the dark share, in a 60-point view.
  assert.ok(Math.abs(gradient.endPoint[1] - (1 - (32 / 0.53) / 60)) < 1e-12);
  assert.equal(foreground.subviews[0].id, rootId);
  assert.deepEqual(lf.getNotchLiquidGlassHealth(), { installed: true, healthy: true, contentHosted: true });

  assert.equal(lf.uninstallNotchLiquidGlass(), true);
  const after = tree(w).frameView.subviews.at(-1);
  assert.equal(after.id, rootId);
  assert.deepEqual(after.frame, [0, 0, 800, 60]);
  assert.equal(after.autoresizingMask, 18);
  assert.deepEqual(lf.getNotchLiquidGlassHealth(), { installed: false, healthy: false, contentHosted: false });
  assert.deepEqual(counters().observers, { default: [], workspace: [] });
});

test('install twice keeps one root and rebuilds one tree', () => {
  const { w, rootId } = installed();
  assert.equal(lf.installNotchLiquidGlass(w.handle), true);
  const container = tree(w).frameView.subviews.at(-1);
  assert.equal(container.subviews.length, 2);
  assert.equal(container.subviews[1].subviews[0].id, rootId);
  assert.equal(lf.uninstallNotchLiquidGlass(), true);
  assert.equal(tree(w).frameView.subviews.at(-1).id, rootId);
});

test('an exception at each install step restores the host content', () => {
  const ops = [
    'CAGradientLayer.new', 'CAShapeLayer.new', 'CATransaction.begin', 'Object.invoke:_setPath:',
    'Window.setContentView', 'View.addSubview', 'View.setNeedsDisplay', 'Window.displayIfNeeded',
  ];
  for (const op of ops) {
    glassWorld();
    const w = hostWindow();
    const rootId = sim.appkit.window(w.id).frameView.subviews.at(-1).id;
    sim.failOn(op, true);
    assert.equal(lf.installNotchLiquidGlass(w.handle), false, op);
    sim.failOn(op, false);
    const content = tree(w).frameView.subviews.at(-1);
    assert.equal(content.id, rootId, op);
    assert.deepEqual(lf.getNotchLiquidGlassHealth().healthy, false, op);
    // A later install succeeds.
    assert.equal(lf.installNotchLiquidGlass(w.handle), true, op);
    assert.equal(lf.uninstallNotchLiquidGlass(), true, op);
  }
});

test('a glass view whose content view is our container: the restore is reported as failed', () => {
  // The host's content view is back in the window, but the glass still names
  // the container, so the restore does not count: the surface stays for a
  // later uninstall, and the failure is logged (in a child, to read stderr).
  const child = runNode(`
    import { lf, sim, glassWorld, hostWindow } from ${JSON.stringify(new URL('./glass_fixtures.mjs', import.meta.url).href)};
    glassWorld({ appkit: { glassContentView: 'container' } });
    const w = hostWindow();
    const rootId = sim.appkit.window(w.id).frameView.subviews.at(-1).id;
    const installed = lf.installNotchLiquidGlass(w.handle);
    const back = sim.appkit.window(w.id).frameView.subviews.at(-1).id === rootId;
    console.log(JSON.stringify({ installed, back, health: lf.getNotchLiquidGlassHealth(), uninstall: lf.uninstallNotchLiquidGlass() }));
  `);
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), {
    installed: false, back: true, health: { installed: true, healthy: false, contentHosted: false }, uninstall: false,
  });
  assert.match(child.stderr, /^\[Kestrune notch\] Failed to restore Electron content topology$/m);
});

test('the content view replaced from outside: unhealthy, and uninstall keeps the views', () => {
  const { w } = installed();
  sim.appkit.replaceContentView(w.id, { class: 'NSView' });
  assert.deepEqual(lf.getNotchLiquidGlassHealth(), { installed: true, healthy: false, contentHosted: false });
  assert.equal(lf.uninstallNotchLiquidGlass(), false);
  assert.equal(lf.getNotchLiquidGlassHealth().installed, true);
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 300, height: 30 }), false);
  // As long as that window lives, no other window gets the surface.
  const other = hostWindow();
  assert.equal(lf.installNotchLiquidGlass(other.handle), false);
  sim.appkit.closeWindow(w.id);
  assert.equal(lf.installNotchLiquidGlass(other.handle), true);
  assert.equal(lf.uninstallNotchLiquidGlass(), true);
});

test('the first sync applies at once; an inactive one hides the surface', () => {
  const { w } = installed();
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 300 }), true);
  assertPathNear(glassPath(w), silhouette(800, 60, 600, 40, 20));
  assert.equal(live().repeatingTasks, 0);
  const surface = tree(w).frameView.subviews.at(-1).subviews[0];
  assert.equal(surface.hidden, false);
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 200, height: 40, active: false }), true);
  assertPathNear(glassPath(w), silhouette(800, 60, 200, 40, 13));
  assert.equal(tree(w).frameView.subviews.at(-1).subviews[0].hidden, true);
  lf.uninstallNotchLiquidGlass();
});

function morphing() {
  const { w } = installed();
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true }), true);
  return w;
}

test('a morph: one quiet transaction per frame, ends on the first frame at its duration', () => {
  const w = morphing();
  const before = counters().transactions;
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 300 }), true);
  const start = counters().transactions;
  // The first frame at or after 300 ms ends the morph: at 120 frames a second
  // (8333333 ns apart) that is frame 37.
  const interval = sim.actions().filter((a) => a.op === 'displayLink.schedule').at(-1).intervalNs;
  assert.equal(interval, 8333333);
  let frames = 0;
  while (live().repeatingTasks > 0 && frames < 100) {
    const c0 = counters().transactions;
    const fired = sim.advance(1000 / 120);
    frames += fired;
    const c1 = counters().transactions;
    assert.equal(c1.commits - c0.commits, fired, `frame ${frames}`);
    assert.equal(c1.commitsWithActionsDisabled - c0.commitsWithActionsDisabled, fired);
  }
  assert.equal(frames, Math.ceil(300e6 / interval));
  const end = counters().transactions;
  assert.equal(end.implicitChanges, before.implicitChanges);
  assert.equal(end.depth, 0);
  assertPathNear(glassPath(w), silhouette(800, 60, 600, 40, 20));
  assert.equal(sim.advance(1000), 0);
  assert.equal(live().displayLink ?? 0, 0);
  assert.ok(start.commits > before.commits);
  lf.uninstallNotchLiquidGlass();
});

test('eased frames follow the default curve and the last frame is the target exactly', () => {
  const w = morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 400 });
  // 48 frames; frame 12 is at a quarter of the time.
  sim.advance(100);
  const p = glassPath(w);
  const width = p[1].x - p[0].x;
  assert.ok(Math.abs(width - (200 + 0.120155 * 400)) < 1e-3, `width ${width}`);
  sim.advance(310);
  assert.equal(live().repeatingTasks, 0);
  assert.deepEqual(glassPath(w), silhouette(800, 60, 600, 40, 20));
  lf.uninstallNotchLiquidGlass();
});

test('a same target keeps the running morph, a new one restarts it, duration 0 snaps', () => {
  morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 300 });
  sim.advance(100);
  const links = () => sim.actions().filter((a) => a.op === 'displayLink.schedule').length;
  const n = links();
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 600.005, height: 40, active: true, durationMs: 300 }), true);
  assert.equal(links(), n);
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 500, height: 40, active: true, durationMs: 300 }), true);
  assert.equal(links(), n + 1);
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 300, height: 20, active: true, durationMs: 0 }), true);
  assert.equal(live().repeatingTasks, 0);
  lf.uninstallNotchLiquidGlass();
});

test('an inactive morph hides the surface at its end', () => {
  const w = morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 300, height: 20, active: false, durationMs: 200 });
  assert.equal(tree(w).frameView.subviews.at(-1).subviews[0].hidden, false);
  sim.advance(210);
  assert.equal(tree(w).frameView.subviews.at(-1).subviews[0].hidden, true);
  assert.equal(live().repeatingTasks, 0);
  lf.uninstallNotchLiquidGlass();
});

test('prepare and arm tokens', () => {
  morphing();
  const start = { visualWidth: 180, height: 10 };
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, prepareOnly: true, transitionToken: 7, durationMs: 250, startGeometry: start }), true);
  assert.equal(live().repeatingTasks, 0);
  assert.equal(lf.armPreparedNotchLiquidGlass(8), -1);
  assert.equal(lf.armPreparedNotchLiquidGlass(7), 0);
  assert.equal(live().repeatingTasks, 1);
  assert.equal(lf.armPreparedNotchLiquidGlass(7), -1);
  sim.advance(260);
  assert.equal(live().repeatingTasks, 0);
  for (const token of [0.5, -1, NaN, 2 ** 63, '7', undefined]) {
    lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, prepareOnly: true, transitionToken: 2 ** 63, durationMs: 250, startGeometry: start });
    assert.equal(lf.armPreparedNotchLiquidGlass(token), -1, String(token));
  }
  const bad = [
    { transitionToken: 0 }, { durationMs: Infinity }, { durationMs: 0 }, { visualWidth: NaN },
    { height: '40' }, { startGeometry: { visualWidth: 0, height: 10 } }, { startGeometry: null },
  ];
  for (const change of bad) {
    const options = { visualWidth: 600, height: 40, prepareOnly: true, transitionToken: 9, durationMs: 250, startGeometry: start, ...change };
    assert.equal(lf.syncNotchLiquidGlass(options), false, JSON.stringify(change));
  }
  lf.uninstallNotchLiquidGlass();
});

test('unusable durations and sizes never leave a frame source running or a non-finite number in a layer', () => {
  const w = morphing();
  const cases = [
    { durationMs: Infinity }, { durationMs: NaN }, { durationMs: 1e300 }, { durationMs: 1e-320 },
    { visualWidth: Infinity }, { visualWidth: NaN, height: -Infinity }, { bezier: [NaN, 0, 1, 1] },
    { bezier: [0.2, 1e300, 0.8, -1e300] },
  ];
  for (const change of cases) {
    const ok = lf.syncNotchLiquidGlass({ visualWidth: 500, height: 30, active: true, durationMs: 300, ...change });
    assert.equal(ok, true, JSON.stringify(change));
    sim.advance(10_100);
    assert.equal(live().repeatingTasks, 0, JSON.stringify(change));
    for (const e of glassPath(w)) {
      for (const v of [e.x, e.y, ...(e.c1 ?? []), ...(e.c2 ?? [])]) {
        if (v !== undefined) assert.equal(typeof v, 'number', JSON.stringify(change));
      }
    }
    lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true });
  }
  lf.uninstallNotchLiquidGlass();
});

test('a final frame that fails still ends the morph; a raise mid-morph marks the glass unhealthy', () => {
  morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 100 });
  sim.configure({ appkit: { classes: [{ name: 'NSGlassEffectView', selectors: { '_setPath:': false } }] } });
  sim.advance(200);
  assert.equal(live().repeatingTasks, 0);
  lf.uninstallNotchLiquidGlass();

  morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 300 });
  sim.advance(50);
  sim.failOn('Object.invoke:_setPath:', true);
  sim.advance(20);
  sim.failOn('Object.invoke:_setPath:', false);
  assert.equal(live().repeatingTasks, 0);
  assert.equal(lf.getNotchLiquidGlassHealth().healthy, false);
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true }), false);
  lf.uninstallNotchLiquidGlass();
});

test('the window closed in the middle of a morph, and uninstall in the middle of one', () => {
  let w = morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 300 });
  sim.advance(50);
  sim.appkit.closeWindow(w.id);
  sim.advance(400);
  assert.equal(live().repeatingTasks, 0);
  assert.equal(lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true }), false);
  lf.uninstallNotchLiquidGlass();

  w = morphing();
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 300 });
  sim.advance(50);
  assert.equal(lf.uninstallNotchLiquidGlass(), true);
  assert.equal(live().repeatingTasks, 0);
  assert.equal(sim.advance(400), 0);
});

test('without display links the morph runs on a timer at the screen rate', () => {
  glassWorld({ appkit: { displayLinks: false, screens: [{ maximumFramesPerSecond: 0 }] } });
  const w = hostWindow();
  assert.equal(lf.installNotchLiquidGlass(w.handle), true);
  lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true });
  lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 2500 });
  const schedule = sim.actions().filter((a) => a.op === 'timer.schedule').at(-1);
  assert.equal(schedule.intervalNs, 1e9);
  assert.equal(sim.advance(3000), 3);
  assert.equal(live().repeatingTasks, 0);
  lf.uninstallNotchLiquidGlass();
});

test('activation changes re-force the active look at once, after 0.15 s and after 0.5 s', () => {
  const { w } = installed();
  assert.equal(sim.surfaces.counters().observers.default.length, 2);
  assert.deepEqual(sim.surfaces.counters().observers.workspace, ['NSWorkspaceActiveSpaceDidChangeNotification']);
  const forced = () => sim.actions().filter((a) => a.op === 'object.invoke' && a.selector === '_setHasActiveAppearance:').length;
  const n = forced();
  assert.equal(sim.notify('NSWorkspaceActiveSpaceDidChangeNotification'), 1);
  assert.equal(forced(), n + 1);
  sim.advance(150);
  assert.equal(forced(), n + 2);
  sim.advance(350);
  assert.equal(forced(), n + 3);
  const classes = sim.appkit.classes();
  assert.ok(JSON.stringify(classes).includes('kestruneActiveAppearance'));
  lf.uninstallNotchLiquidGlass();
  assert.equal(sim.notify('NSApplicationDidBecomeActiveNotification'), 0);
  void w;
});

test('uninstall leaves the forced active look on the window and its class', () => {
  const { w } = installed();
  assert.equal(lf.uninstallNotchLiquidGlass(), true);
  const window = sim.appkit.window(w.id);
  assert.ok(window.associated.includes(true), JSON.stringify(window.associated));
  const windowClass = sim.appkit.classes().find((c) => c.name === 'NSWindow');
  assert.equal(windowClass.methods.hasActiveAppearance.name, 'kestruneActiveAppearance');
});

test('options are read before the platform work: a getter that uninstalls', () => {
  const { w, rootId } = installed();
  const options = { height: 40, active: true };
  Object.defineProperty(options, 'visualWidth', { get() { lf.uninstallNotchLiquidGlass(); return 600; } });
  assert.equal(lf.syncNotchLiquidGlass(options), false);
  assert.equal(tree(w).frameView.subviews.at(-1).id, rootId);
  const throwing = { get visualWidth() { throw new Error('host getter'); } };
  assert.equal(lf.installNotchLiquidGlass(w.handle), true);
  assert.throws(() => lf.syncNotchLiquidGlass(throwing), /host getter/);
  assert.equal(lf.getNotchLiquidGlassHealth().healthy, true);
  lf.uninstallNotchLiquidGlass();
});

test('each window class gets its appearance getters replaced once', () => {
  glassWorld();
  const windowClass = () => sim.appkit.classes().find((c) => c.name === 'NSWindow');
  const a = hostWindow();
  assert.equal(lf.installNotchLiquidGlass(a.handle), true);
  const first = windowClass();
  assert.equal(first.methods.hasActiveAppearance.name, 'kestruneActiveAppearance');
  assert.equal(first.methods._hasActiveAppearance.name, 'kestruneActiveAppearance');
  const b = hostWindow();
  assert.equal(lf.installNotchLiquidGlass(b.handle), true);
  lf.syncNotchLiquidGlass({ visualWidth: 200, height: 30, active: true });
  const second = windowClass();
  assert.deepEqual(second.methods, first.methods);
  assert.deepEqual(second.associated, first.associated);
  lf.uninstallNotchLiquidGlass();
});

test('live objects are back at their baseline after install, sync and uninstall cycles', () => {
  glassWorld();
  const w = hostWindow();
  lf.installNotchLiquidGlass(w.handle);
  lf.uninstallNotchLiquidGlass();
  const baseline = live();
  for (let i = 0; i < 1000; i++) {
    assert.equal(lf.installNotchLiquidGlass(w.handle), true);
    lf.syncNotchLiquidGlass({ visualWidth: 200 + (i % 5), height: 30, active: true });
    if (i % 10 === 0) {
      lf.syncNotchLiquidGlass({ visualWidth: 600, height: 40, active: true, durationMs: 100 });
      sim.advance(i % 20 ? 50 : 150);
    }
    assert.equal(lf.uninstallNotchLiquidGlass(), true);
  }
  const after = live();
  for (const kind of ['view', 'layer', 'path', 'displayLink', 'timer', 'notificationObserver', 'repeatingTasks']) {
    assert.equal(after[kind] ?? 0, baseline[kind] ?? 0, kind);
  }
});
