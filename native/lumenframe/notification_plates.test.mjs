import test from 'node:test';
import assert from 'node:assert/strict';
import { lf, sim, glassWorld, hostWindow, tree, live } from './glass_fixtures.mjs';

const card = (extra = {}) => ({ left: 20, top: 10, width: 300, height: 80, ...extra });

function bound(options = {}) {
  glassWorld(options);
  const w = hostWindow({ frame: [0, 0, 400, 400] });
  assert.equal(lf.installNotificationMaterials(w.handle), true);
  return w;
}

function plates(w) {
  const content = tree(w).frameView.subviews.at(-1);
  return content.subviews.filter((v) => v.class === 'NSGlassEffectView' || v.class === 'NSVisualEffectView');
}

test('install, and the arguments that give false', () => {
  glassWorld();
  for (const handle of [undefined, 1, Buffer.alloc(3), Buffer.alloc(8)]) {
    assert.equal(lf.installNotificationMaterials(handle), false);
  }
  assert.equal(lf.syncNotificationMaterials({ rects: [card()] }), false);  // nothing bound
  const w = bound();
  for (const options of [undefined, 5, 'rects', { rects: 'x' }, { rects: { length: 1, 0: card() } }, {}]) {
    assert.equal(lf.syncNotificationMaterials(options), false, JSON.stringify(options));
  }
  assert.equal(plates(w).length, 0);
  assert.equal(lf.uninstallNotificationMaterials(), true);
});

test('a card gives a plate at the card\'s bottom band, behind the content', () => {
  const w = bound();
  assert.equal(lf.syncNotificationMaterials({ rects: [card()] }), true);
  const content = tree(w).frameView.subviews.at(-1);
  const plate = content.subviews[0];
  assert.equal(plate.class, 'NSGlassEffectView');
  assert.deepEqual(plate.frame, [20, 310, 300, 80]);
  assert.deepEqual(plate.material['_setPath:'], [{ op: 'roundedRect', x: 0, y: 0, w: 300, h: 80, rw: 22, rh: 22 }]);
  assert.deepEqual(plate.material.tintColor, { space: 'sRGB', components: [1, 1, 1, 0.06] });
  assert.equal(plate.material.appearance, 'NSAppearanceNameAqua');
  assert.equal(plate.values.cornerRadius, 0);
  assert.equal(plate.values.effectIsInteractive, false);
  assert.equal(plate.layer.masksToBounds, true);
  lf.uninstallNotificationMaterials();
  assert.equal(plates(w).length, 0);
});

test('the bands: 30, 10, 0, negative and over-height', () => {
  const w = bound();
  const r = 22;
  const cases = [
    // A band at least as tall as the radius is the plain rectangle.
    [30, [20, 310, 300, 30], [{ op: 'rect', x: 0, y: 0, w: 300, h: 30 }]],
    [0, [20, 310, 300, 80], [{ op: 'roundedRect', x: 0, y: 0, w: 300, h: 80, rw: r, rh: r }]],
    [-5, [20, 310, 300, 80], [{ op: 'roundedRect', x: 0, y: 0, w: 300, h: 80, rw: r, rh: r }]],
    [500, [20, 310, 300, 80], [{ op: 'rect', x: 0, y: 0, w: 300, h: 80 }]],
  ];
  for (const [band, frame, path] of cases) {
    lf.syncNotificationMaterials({ rects: [card({ visibleBottomBand: band })] });
    const [plate] = plates(w);
    assert.deepEqual(plate.frame, frame, `band ${band}`);
    assert.deepEqual(plate.material['_setPath:'], path, `band ${band}`);
  }
  lf.syncNotificationMaterials({ rects: [card({ visibleBottomBand: 10 })] });
  const [plate] = plates(w);
  const path = plate.material['_setPath:'];
  assert.deepEqual(path.map((e) => e.op), ['move', 'line', 'arc', 'line', 'arc', 'close']);
  const a = Math.asin((10 - r) / r);
  assert.deepEqual([path[0].x, path[0].y], [r, 0]);
  assert.deepEqual([path[2].cx, path[2].cy, path[2].r], [300 - r, r, r]);
  assert.equal(path[2].start, -Math.PI / 2);
  assert.ok(Math.abs(path[2].end - a) < 1e-12);
  assert.equal(path[2].clockwise, false);
  assert.ok(Math.abs(path[3].x - (r - Math.sqrt(r * r - (10 - r) ** 2))) < 1e-12);
  assert.equal(path[3].y, 10);
  assert.equal(plate.values._contentLensing, 0);
  lf.uninstallNotificationMaterials();
});

test('a rounded corner larger than half a side is limited, never refused', () => {
  const w = bound();
  assert.equal(lf.syncNotificationMaterials({ rects: [card({ height: 30 }), card({ top: 100, width: 20, cornerRadius: 40 })] }), true);
  const [first, second] = plates(w).reverse();
  assert.deepEqual(first.material['_setPath:'][0], { op: 'roundedRect', x: 0, y: 0, w: 300, h: 30, rw: 15, rh: 15 });
  assert.equal(second.material['_setPath:'][0].rw, 10);
  assert.ok(!sim.actions().some((x) => x.op === 'path.roundedRect.refused'));
  lf.uninstallNotificationMaterials();
});

test('[] and "active" false remove every plate; ten cards give eight plates', () => {
  const w = bound();
  const ten = Array.from({ length: 10 }, (_, i) => card({ top: 10 + i * 30, height: 20 }));
  assert.equal(lf.syncNotificationMaterials({ rects: ten }), true);
  const eight = plates(w);
  assert.equal(eight.length, 8);
  // Below everything, so the last created is at the back.
  assert.deepEqual(eight.map((p) => p.frame[1]).reverse(), ten.slice(0, 8).map((c) => 400 - c.top - 20));
  assert.equal(lf.syncNotificationMaterials({ rects: [] }), true);
  assert.equal(plates(w).length, 0);
  lf.syncNotificationMaterials({ rects: ten });
  assert.equal(lf.syncNotificationMaterials({ active: false, rects: [card()] }), true);
  assert.equal(plates(w).length, 0);
  lf.uninstallNotificationMaterials();
});

test('dark mode switches appearance and tint on the next sync', () => {
  const w = bound();
  lf.syncNotificationMaterials({ rects: [card()] });
  lf.syncNotificationMaterials({ darkMode: true, rects: [card()] });
  const [plate] = plates(w);
  assert.equal(plate.material.appearance, 'NSAppearanceNameDarkAqua');
  assert.deepEqual(plate.material.tintColor, { space: 'sRGB', components: [0.055, 0.055, 0.065, 0.2] });
  lf.uninstallNotificationMaterials();
});

test('before the glass system the plates are visual-effect views with a mask', () => {
  const w = bound({ osVersion: '15.0' });
  lf.syncNotificationMaterials({ darkMode: true, rects: [card({ visibleBottomBand: 10 })] });
  const [plate] = plates(w);
  assert.equal(plate.class, 'NSVisualEffectView');
  assert.equal(plate.material.material, 6);
  assert.equal(plate.material.blendingMode, 0);
  assert.equal(plate.material.state, 1);
  assert.equal(plate.material.appearance, 'NSAppearanceNameDarkAqua');
  assert.equal(plate.layer.cornerRadius, 0);
  assert.equal(plate.layer.masksToBounds, true);
  assert.deepEqual(plate.layer.mask.frame, [0, 0, 300, 10]);
  assert.deepEqual(plate.layer.mask.fillColor, { space: 'sRGB', components: [1, 1, 1, 1] });
  assert.equal(plate.layer.mask.path[2].op, 'arc');
  lf.uninstallNotificationMaterials();
});

test('a skipped rectangle leaves its plate as it was; unusable numbers are skipped', () => {
  const w = bound();
  lf.syncNotificationMaterials({ rects: [card(), card({ top: 200 })] });
  const before = plates(w).map((p) => p.frame);
  for (const skipped of [card({ width: 0 }), card({ height: -1 }), card({ left: NaN }), { top: 1, width: 10, height: 10 }, 7, null]) {
    assert.equal(lf.syncNotificationMaterials({ rects: [skipped, card({ top: 200 })] }), true);
    assert.deepEqual(plates(w).map((p) => p.frame), before, JSON.stringify(skipped));
  }
  // Infinite and NaN radii and bands count as absent.
  lf.syncNotificationMaterials({ rects: [card({ cornerRadius: Infinity, visibleBottomBand: NaN })] });
  assert.deepEqual(plates(w)[0].material['_setPath:'][0].rw, 22);
  lf.uninstallNotificationMaterials();
});

test('plates the host moves are put back; the window gone gives false', () => {
  const w = bound();
  lf.syncNotificationMaterials({ rects: [card()] });
  const content = tree(w).frameView.subviews.at(-1);
  const [plate, host] = content.subviews;
  assert.equal(sim.surfaces.moveView(w.id, plate.id, host.id), true);
  assert.equal(lf.syncNotificationMaterials({ rects: [card()] }), true);
  assert.equal(tree(w).frameView.subviews.at(-1).subviews[0].id, plate.id);
  sim.surfaces.moveView(w.id, plate.id, null);
  lf.syncNotificationMaterials({ rects: [card()] });
  assert.equal(tree(w).frameView.subviews.at(-1).subviews[0].id, plate.id);
  sim.appkit.closeWindow(w.id);
  assert.equal(lf.syncNotificationMaterials({ rects: [card()] }), false);
  assert.equal(lf.uninstallNotificationMaterials(), true);
});

test('option getters run before the plates are touched', () => {
  const w = bound();
  lf.syncNotificationMaterials({ rects: [card(), card({ top: 200 })] });
  const sneaky = card();
  Object.defineProperty(sneaky, 'width', { get() { lf.uninstallNotificationMaterials(); return 300; } });
  assert.equal(lf.syncNotificationMaterials({ rects: [sneaky, card({ top: 200 })] }), false);
  assert.equal(plates(w).length, 0);
});

test('live objects are back at their baseline after 1,000 cycles', () => {
  glassWorld();
  const w = hostWindow({ frame: [0, 0, 400, 400] });
  lf.installNotificationMaterials(w.handle);
  lf.uninstallNotificationMaterials();
  const baseline = live();
  for (let i = 0; i < 1000; i++) {
    assert.equal(lf.installNotificationMaterials(w.handle), true);
    lf.syncNotificationMaterials({ darkMode: i % 2 === 0, rects: [card(), card({ top: 200, visibleBottomBand: 10 })] });
    lf.syncNotificationMaterials({ rects: [card({ visibleBottomBand: 30 })] });
    assert.equal(lf.uninstallNotificationMaterials(), true);
  }
  const after = live();
  for (const kind of ['view', 'layer', 'path']) assert.equal(after[kind] ?? 0, baseline[kind] ?? 0, kind);
});
