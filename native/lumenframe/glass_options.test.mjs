// How the glass surfaces read their option objects: which properties, in
// which order, how often (each getter and valueOf may run host script), and
// that no value read reaches a layer as a NaN or an infinity.
import test from 'node:test';
import assert from 'node:assert/strict';
import { lf, sim, glassWorld, hostWindow, tree } from './glass_fixtures.mjs';

// `target` behind a proxy that logs every presence test and read, keys
// prefixed with `name`.
function recorded(target, log, name = '') {
  return new Proxy(target, {
    has(t, key) {
      log.push(`has ${name}${String(key)}`);
      return Reflect.has(t, key);
    },
    get(t, key, receiver) {
      log.push(`get ${name}${String(key)}`);
      return Reflect.get(t, key, receiver);
    },
  });
}

// A number that logs each conversion.
function counted(value, log, name) {
  return { valueOf() { log.push(`valueOf ${name}`); return value; } };
}

const readOf = (...keys) => keys.flatMap((key) => [`has ${key}`, `get ${key}`]);

const BEZIER = [0.4, 0, 0.6, 1];

const syncs = {
  top: {
    install: (w) => lf.installNotchLiquidGlass(w.handle),
    uninstall: () => lf.uninstallNotchLiquidGlass(),
    sync: (o) => lf.syncNotchLiquidGlass(o),
    options: (log) => ({
      visualWidth: counted(600, log, 'visualWidth'), height: counted(40, log, 'height'),
      active: true, layoutOnly: false, prepareOnly: false, transitionToken: 7, durationMs: 0,
      startGeometry: recorded({ visualWidth: 200, height: 30 }, log, 'startGeometry.'), bezier: BEZIER,
    }),
    reads: [
      ...readOf('visualWidth'), 'valueOf visualWidth', ...readOf('height'), 'valueOf height',
      ...readOf('active', 'layoutOnly', 'prepareOnly', 'transitionToken', 'durationMs', 'startGeometry',
        'startGeometry.visualWidth', 'startGeometry.height', 'bezier'),
    ],
  },
  side: {
    install: (w) => lf.installSideNotchLiquidGlass(w.handle),
    uninstall: () => lf.uninstallSideNotchLiquidGlass(),
    sync: (o) => lf.syncSideNotchLiquidGlass(o),
    options: (log) => ({
      surfaceLeft: 10, surfaceTop: 20, surfaceWidth: counted(30, log, 'surfaceWidth'), surfaceHeight: 40,
      shoulder: 6, cornerRadius: 12, active: true, clipContent: true, durationMs: 0, bezier: BEZIER,
    }),
    reads: [
      ...readOf('surfaceLeft', 'surfaceTop', 'surfaceWidth'), 'valueOf surfaceWidth',
      ...readOf('surfaceHeight', 'shoulder', 'cornerRadius', 'active', 'clipContent', 'durationMs', 'bezier'),
    ],
  },
  plates: {
    install: (w) => lf.installNotificationMaterials(w.handle),
    uninstall: () => lf.uninstallNotificationMaterials(),
    sync: (o) => lf.syncNotificationMaterials(o),
    options: (log) => ({
      active: true, darkMode: true,
      rects: [recorded({ left: 20, top: counted(10, log, 'top'), width: 300, height: 80, cornerRadius: 22, visibleBottomBand: 30 }, log, 'rects[0].')],
    }),
    // "rects" decides whether there is anything to do; "active" how many of
    // its cards count; every card is read whole, in order.
    reads: [
      ...readOf('rects', 'active', 'darkMode', 'rects[0].left', 'rects[0].top'), 'valueOf top',
      ...readOf('rects[0].width', 'rects[0].height', 'rects[0].cornerRadius', 'rects[0].visibleBottomBand'),
    ],
  },
};

test('each option is tested for presence once and read once, in a fixed order', () => {
  for (const [name, surface] of Object.entries(syncs)) {
    glassWorld();
    const w = hostWindow({ frame: [0, 600, 400, 200] });
    assert.equal(surface.install(w), true, name);
    const log = [];
    try {
      assert.equal(surface.sync(recorded(surface.options(log), log)), true, name);
      assert.deepEqual(log, surface.reads, name);
    } finally {
      surface.uninstall();
    }
  }
});

test('the top notch reads "visualWidth" and "height" once also for a prepared transition', () => {
  glassWorld();
  const w = hostWindow();
  assert.equal(lf.installNotchLiquidGlass(w.handle), true);
  const log = [];
  const options = { visualWidth: 600, height: 40, active: true, prepareOnly: true, transitionToken: 7, durationMs: 250, startGeometry: { visualWidth: 200, height: 30 } };
  try {
    assert.equal(lf.syncNotchLiquidGlass(recorded(options, log)), true);
    for (const key of ['visualWidth', 'height']) {
      assert.deepEqual(log.filter((entry) => entry.endsWith(` ${key}`)), readOf(key), key);
    }
    assert.equal(lf.armPreparedNotchLiquidGlass(7), 0);
  } finally {
    lf.uninstallNotchLiquidGlass();
  }
});

test('with nothing installed or bound, a sync is false before any option is read', () => {
  for (const [name, surface] of Object.entries(syncs)) {
    glassWorld();
    const log = [];
    assert.equal(surface.sync(recorded(surface.options(log), log)), false, name);
    assert.deepEqual(log, [], name);
  }
  // Plates bound to a window that has gone.
  glassWorld();
  const w = hostWindow({ frame: [0, 0, 400, 400] });
  assert.equal(lf.installNotificationMaterials(w.handle), true);
  sim.appkit.closeWindow(w.id);
  const log = [];
  assert.equal(lf.syncNotificationMaterials(recorded(syncs.plates.options(log), log)), false);
  assert.deepEqual(log, []);
  lf.uninstallNotificationMaterials();
});

// The non-finite values in what the stand-in describes. The description is
// JSON, which has no NaN or infinities: a frame holding one makes the whole
// tree null, and a path element shows it as text ("-nan", "inf").
function nonFinite(node, at = '', out = []) {
  if (typeof node === 'number' && !Number.isFinite(node)) out.push(at);
  else if (typeof node === 'string' && /^[-+]?(nan|inf)/i.test(node)) out.push(`${at}: ${node}`);
  else if (node && typeof node === 'object') {
    for (const [key, value] of Object.entries(node)) nonFinite(value, `${at}.${key}`, out);
  }
  return out;
}

function assertAllFinite(w, label) {
  const described = tree(w);
  assert.notEqual(described, null, `${label}: the window's description holds a non-finite number`);
  assert.deepEqual(nonFinite(described), [], label);
  assert.deepEqual(nonFinite(sim.actions()), [], `${label}: actions`);
}

const HUGE = 1e308;
const MAX = Number.MAX_VALUE;

test('huge but finite input leaves no NaN or infinity in any layer', () => {
  const cases = [
    ['plates', { rects: [{ left: 20, top: HUGE, width: 300, height: HUGE }] }],
    ['plates', { rects: [{ left: 20, top: -HUGE, width: 300, height: HUGE, visibleBottomBand: 10 }] }],
    ['plates', { rects: [{ left: MAX, top: 10, width: MAX, height: MAX, cornerRadius: MAX }] }],
    ['plates', { rects: [{ left: -MAX, top: -MAX, width: MAX, height: MAX, visibleBottomBand: MAX }] }],
    ['plates', { rects: [{ left: 0, top: 10, width: MAX, height: 100, cornerRadius: MAX, visibleBottomBand: 10 }] }],
    ['plates', { rects: [{ left: 0, top: 10, width: MAX, height: 100, cornerRadius: MAX, visibleBottomBand: 10 }] }, '15.0'],
    ['top', { visualWidth: MAX, height: MAX, active: true }],
    ['side', { surfaceLeft: MAX, surfaceTop: MAX, surfaceWidth: MAX, surfaceHeight: MAX, shoulder: MAX, cornerRadius: MAX, active: true }],
    ['side', { surfaceLeft: -MAX, surfaceTop: -MAX, surfaceWidth: MAX, surfaceHeight: MAX, active: true, clipContent: false }],
  ];
  for (const [name, options, osVersion = '26.0'] of cases) {
    const label = `${name} on ${osVersion} ${JSON.stringify(options)}`;
    const surface = syncs[name];
    glassWorld({ osVersion });
    const w = hostWindow({ frame: [0, 600, 400, 200] });
    assert.equal(surface.install(w), true, label);
    // A first, ordinary sync so that the surface has something to lose.
    surface.sync(name === 'plates' ? { rects: [{ left: 20, top: 10, width: 300, height: 80 }] } : { visualWidth: 200, height: 30, surfaceWidth: 10, surfaceHeight: 40, active: true });
    try {
      surface.sync(options);
      assertAllFinite(w, label);
    } finally {
      surface.uninstall();
    }
  }
});

test('a morph towards a huge target with an overshooting curve stays finite on every frame', () => {
  const cases = [
    ['top', { visualWidth: MAX, height: MAX, active: true, durationMs: 100, bezier: [0.2, 3, 0.8, -2] }],
    ['side', { surfaceWidth: MAX, surfaceHeight: MAX, shoulder: MAX, active: true, durationMs: 100, bezier: [0.2, 3, 0.8, -2] }],
  ];
  for (const [name, options] of cases) {
    const surface = syncs[name];
    glassWorld();
    const w = hostWindow({ frame: [0, 600, 400, 200] });
    assert.equal(surface.install(w), true, name);
    surface.sync({ visualWidth: 200, height: 30, surfaceWidth: 10, surfaceHeight: 40, active: true });
    try {
      surface.sync(options);
      for (let ms = 0; ms < 120; ms += 10) {
        sim.advance(10);
        assertAllFinite(w, `${name} at ${ms} ms`);
      }
    } finally {
      surface.uninstall();
    }
  }
});
