// lumenframe's exports, native handles and window controls, against the
// simulated application kit.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadAddon } from '../addon/test_support/harness.mjs';

const sim = loadAddon('kestrune_sim');
sim.configure({
  appkit: {
    classes: [
      { name: 'HostWindow', superclass: 'NSWindow' },
      { name: 'BorderlessWindow', superclass: 'HostWindow', methods: { canBecomeKeyWindow: false } },
      { name: 'OldWindow', superclass: 'NSWindow', selectors: { '_setCornerRadius:': false, _cornerRadius: false } },
      { name: 'UnsignedWindow', superclass: 'NSWindow', selectors: { '_setCornerRadius:': 'noSignature', _cornerRadius: 'noSignature' } },
      { name: 'RootWindow', superclass: null, kind: 'window' },
      // Two families for the two orders in which windows of a class and its subclass ask for focus.
      { name: 'SuperFirst', superclass: 'NSWindow', methods: { canBecomeKeyWindow: false } },
      { name: 'SuperFirstChild', superclass: 'SuperFirst' },
      { name: 'SubFirst', superclass: 'NSWindow', methods: { canBecomeKeyWindow: false } },
      { name: 'SubFirstChild', superclass: 'SubFirst' },
      { name: 'PairWindow', superclass: 'NSWindow', methods: { canBecomeKeyWindow: false } },
    ],
  },
});
const lf = loadAddon('lumenframe');

const effect = (extra = {}) => ({ class: 'NSVisualEffectView', maskImage: true, ...extra });
function hostWindow(spec = {}) {
  return sim.appkit.createHostWindow({
    frame: [0, 800, 600, 200],
    contentView: { subviews: [{ subviews: [effect()] }, effect()] },
    frameSubviews: [effect()],
    ...spec,
  });
}

function allViews(tree, out = []) {
  out.push(tree);
  for (const sub of tree.subviews) allViews(sub, out);
  return out;
}
const cornered = (view, radius) =>
  view.layer?.cornerRadius === radius && view.layer.masksToBounds === true && view.layer.cornerCurve === 'continuous';

test('every function is a property of the exports, in the table order', () => {
  const expected = [
    'setWindowCornerRadius', 'getWindowCornerRadius', 'setWindowExcludedFromWindowsMenu', 'setWindowKeyboardFocus',
    'installNotchFileDropTarget', 'uninstallNotchFileDropTarget', 'syncNotchFileDropTargetFrame',
    'setNotchFileDropActivationRect', 'openFilePanel', 'installNotchLiquidGlass', 'syncNotchLiquidGlass',
    'armPreparedNotchLiquidGlass', 'getNotchLiquidGlassHealth', 'uninstallNotchLiquidGlass',
    'installSideNotchLiquidGlass', 'syncSideNotchLiquidGlass', 'uninstallSideNotchLiquidGlass',
    'installNotificationMaterials', 'syncNotificationMaterials', 'uninstallNotificationMaterials',
    'performHapticFeedback', 'beginGlobalShortcutActivity', 'endGlobalShortcutActivity', 'installGetURLHandler',
    'drainPendingURLs',
  ];
  assert.deepEqual(Object.keys(lf), expected);
  for (const name of expected) assert.equal(typeof lf[name], 'function', name);
});

test('argument checks throw the fixed TypeErrors and return nothing else', () => {
  const { handle } = hostWindow();
  const cases = [
    [() => lf.setWindowCornerRadius(handle), 'Expected 2 arguments'],
    [() => lf.setWindowCornerRadius(), 'Expected 2 arguments'],
    [() => lf.setWindowCornerRadius(handle, '8'), 'Invalid arguments'],
    [() => lf.setWindowCornerRadius('handle', 8), 'Invalid arguments'],
    [() => lf.setWindowCornerRadius([1, 2, 3, 4, 5, 6, 7, 8], 8), 'Invalid arguments'],
    [() => lf.setWindowExcludedFromWindowsMenu(handle, 1), 'Expected native window handle and boolean'],
    [() => lf.setWindowExcludedFromWindowsMenu(handle), 'Expected native window handle and boolean'],
    [() => lf.setWindowExcludedFromWindowsMenu({}, true), 'Expected native window handle and boolean'],
    [() => lf.setWindowKeyboardFocus(handle, 'yes'), 'Expected native window handle and boolean'],
    [() => lf.setWindowKeyboardFocus(null, false), 'Expected native window handle and boolean'],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (e) => e instanceof TypeError && e.message === message, call.toString());
  }
  const before = sim.actions().length;
  try { lf.setWindowCornerRadius(handle, '8'); } catch {}
  assert.equal(sim.actions().length, before, 'a failed check touches nothing');
  // No check on the getter: anything that is not a handle gives -1.
  for (const arg of [undefined, null, 3, 'x', {}]) assert.equal(lf.getWindowCornerRadius(arg), -1);
  assert.equal(lf.getWindowCornerRadius(), -1);
});

test('handles that name no live view are "no view", never a crash', () => {
  // The live window is made before the other one closes, so the allocator
  // cannot hand the closed view's address to it: a reused address is a live
  // view again, as it would be on the real system.
  const gone = hostWindow();
  const live = hostWindow();
  assert.equal(sim.appkit.closeWindow(gone.id), true);
  const address = live.handle.readBigUInt64LE(0);
  const forged = Buffer.alloc(8);
  forged.writeBigUInt64LE(address + 8n);
  const bad = {
    empty: Buffer.alloc(0),
    short: live.handle.subarray(0, 7),
    zero: Buffer.alloc(8),
    stale: gone.handle,
    forged,
    zeroFloat64: new Float64Array(1),
    zeroDataView: new DataView(new ArrayBuffer(8)),
    emptyUint8: new Uint8Array(0),
  };
  for (const [name, handle] of Object.entries(bad)) {
    assert.equal(lf.setWindowCornerRadius(handle, 4), false, name);
    assert.equal(lf.getWindowCornerRadius(handle), -1, name);
    assert.equal(lf.setWindowExcludedFromWindowsMenu(handle, true), false, name);
    assert.equal(lf.setWindowKeyboardFocus(handle, true), false, name);
  }
  // Any view of the bytes works when it holds a live address: a typed array, a
  // DataView, or a longer buffer whose first 8 bytes are the address.
  const bytes = new Uint8Array(live.handle);
  assert.equal(lf.setWindowCornerRadius(new Float64Array(bytes.buffer.slice(0)), 6), true);
  assert.equal(lf.getWindowCornerRadius(new DataView(bytes.buffer.slice(0))), 6);
  assert.equal(lf.getWindowCornerRadius(Buffer.concat([live.handle, Buffer.alloc(8, 0xff)])), 6);
  // A view that lost its window (replaced as content view, then held by nobody but the tree).
  const replaced = hostWindow();
  sim.appkit.replaceContentView(replaced.id, {});
  assert.equal(lf.getWindowCornerRadius(replaced.handle), -1);
});

test('the corner radius goes to the private setter and to the view tree', () => {
  const { id, handle } = hostWindow({ class: 'HostWindow' });
  assert.equal(lf.setWindowCornerRadius(handle, 12), true);
  assert.equal(lf.getWindowCornerRadius(handle), 12);
  const window = sim.appkit.window(id);
  assert.equal(window.privateCornerRadius, 12);
  const frameView = window.frameView;
  const content = frameView.subviews.find((v) => v.id === window.contentView);
  assert.ok(cornered(content, 12), 'content view');
  assert.ok(cornered(frameView, 12), "the content view's superview");
  const effects = allViews(frameView).filter((v) => v.class === 'NSVisualEffectView');
  assert.equal(effects.length, 3);
  for (const view of effects) {
    assert.ok(cornered(view, 12), `effect view ${view.id}`);
    assert.equal(view.maskImage, false);
  }
  // Values are used without bounds.
  assert.equal(lf.setWindowCornerRadius(handle, -3.5), true);
  assert.equal(lf.getWindowCornerRadius(handle), -3.5);
});

test('without the private setter the views still get the corner treatment', () => {
  for (const cls of ['OldWindow', 'UnsignedWindow']) {
    const { id, handle } = hostWindow({ class: cls });
    assert.equal(lf.setWindowCornerRadius(handle, 9), false, cls);
    assert.equal(lf.getWindowCornerRadius(handle), -1, cls);
    const window = sim.appkit.window(id);
    assert.equal(window.privateCornerRadius, 0, cls);
    const views = allViews(window.frameView);
    assert.ok(cornered(window.frameView, 9), cls);
    assert.ok(cornered(views.find((v) => v.id === window.contentView), 9), cls);
    for (const view of views.filter((v) => v.class === 'NSVisualEffectView')) assert.ok(cornered(view, 9), cls);
  }
});

test('a platform exception gives the failure value, the getter included', () => {
  const { handle } = hostWindow();
  const cases = [
    ['Layer.setCornerRadius', () => lf.setWindowCornerRadius(handle, 5), false],
    ['Object.invoke:_cornerRadius', () => lf.getWindowCornerRadius(handle), -1],
    ['View.window', () => lf.getWindowCornerRadius(handle), -1],
    ['Window.setExcludedFromWindowsMenu', () => lf.setWindowExcludedFromWindowsMenu(handle, true), false],
    ['RuntimeClass.instanceMethod', () => lf.setWindowKeyboardFocus(handle, true), false],
    ['Window.makeKeyAndOrderFront', () => lf.setWindowKeyboardFocus(handle, true), false],
  ];
  for (const [op, call, failure] of cases) {
    sim.failOn(op, true);
    assert.equal(call(), failure, op);
    sim.failOn(op, false);
  }
  assert.equal(lf.setWindowCornerRadius(handle, 5), true, 'and works again once the fault is gone');
  assert.equal(lf.getWindowCornerRadius(handle), 5);
});

test('Windows-menu exclusion is set and read back', () => {
  const { id, handle } = hostWindow();
  assert.equal(lf.setWindowExcludedFromWindowsMenu(handle, true), true);
  assert.equal(sim.appkit.window(id).excludedFromWindowsMenu, true);
  assert.equal(lf.setWindowExcludedFromWindowsMenu(handle, false), true);
  assert.equal(sim.appkit.window(id).excludedFromWindowsMenu, false);
});

function classNamed(name) {
  return sim.appkit.classes().find((c) => c.name === name);
}

test('keyboard focus on a borderless window that normally refuses it', () => {
  sim.appkit.setActive(true);
  const { id, handle } = hostWindow({ class: 'BorderlessWindow' });
  assert.equal(sim.appkit.window(id).canBecomeKey, false);
  assert.equal(lf.setWindowKeyboardFocus(handle, true), true);
  let window = sim.appkit.window(id);
  assert.equal(window.key, true);
  assert.equal(window.canBecomeKey, true);
  assert.equal(lf.setWindowKeyboardFocus(handle, false), true);
  window = sim.appkit.window(id);
  assert.equal(window.key, false);
  assert.equal(window.canBecomeKey, false);
  // Not key any more: still true.
  assert.equal(lf.setWindowKeyboardFocus(handle, false), true);
});

test('the replacement is installed once per class; other windows keep their answer', () => {
  const a = hostWindow({ class: 'PairWindow' });
  const b = hostWindow({ class: 'PairWindow' });
  assert.equal(lf.setWindowKeyboardFocus(a.handle, true), true);
  const installed = classNamed('PairWindow');
  assert.equal(installed.methods.canBecomeKeyWindow.name, 'kestruneCanBecomeKeyWindow');
  assert.equal(installed.associated.length, 1);
  assert.equal(installed.associated[0].name, 'PairWindow canBecomeKeyWindow');
  assert.equal(lf.setWindowKeyboardFocus(b.handle, false), true);
  assert.deepEqual(classNamed('PairWindow'), installed, 'the second window changes nothing on the class');
  const c = hostWindow({ class: 'PairWindow' });
  assert.equal(sim.appkit.window(c.id).canBecomeKey, false, 'no flag: the stored original answers');
  assert.equal(sim.appkit.window(a.id).canBecomeKey, true);
  const replacements = sim.actions().filter((x) => x.op?.startsWith('class.') && x.class === 'PairWindow');
  assert.deepEqual(replacements.map((x) => x.op), ['class.replaceMethod', 'class.setAssociatedObject']);
});

test('superclass first: the subclass inherits the replacement untouched', () => {
  const parent = hostWindow({ class: 'SuperFirst' });
  const child = hostWindow({ class: 'SuperFirstChild' });
  assert.equal(lf.setWindowKeyboardFocus(parent.handle, true), true);
  assert.equal(lf.setWindowKeyboardFocus(child.handle, true), true);
  assert.equal(classNamed('SuperFirst').methods.canBecomeKeyWindow.name, 'kestruneCanBecomeKeyWindow');
  assert.equal(classNamed('SuperFirstChild').methods.canBecomeKeyWindow, undefined);
  assert.deepEqual(classNamed('SuperFirstChild').associated, []);
  const other = hostWindow({ class: 'SuperFirstChild' });
  assert.equal(sim.appkit.window(other.id).canBecomeKey, false, "found through the superclass's original");
});

test('subclass first: each class gets the replacement once, with its own original', () => {
  const child = hostWindow({ class: 'SubFirstChild' });
  const parent = hostWindow({ class: 'SubFirst' });
  assert.equal(lf.setWindowKeyboardFocus(child.handle, true), true);
  assert.equal(classNamed('SubFirstChild').methods.canBecomeKeyWindow.name, 'kestruneCanBecomeKeyWindow');
  assert.equal(classNamed('SubFirstChild').associated[0].name, 'SubFirst canBecomeKeyWindow');
  assert.equal(classNamed('SubFirst').methods.canBecomeKeyWindow.name, 'SubFirst canBecomeKeyWindow');
  assert.equal(lf.setWindowKeyboardFocus(parent.handle, false), true);
  assert.equal(classNamed('SubFirst').methods.canBecomeKeyWindow.name, 'kestruneCanBecomeKeyWindow');
  assert.equal(classNamed('SubFirst').associated[0].name, 'SubFirst canBecomeKeyWindow');
  for (const { id } of [hostWindow({ class: 'SubFirstChild' }), hostWindow({ class: 'SubFirst' })]) {
    assert.equal(sim.appkit.window(id).canBecomeKey, false);
  }
});

test('focus while the application is inactive arrives when it activates', () => {
  const { id, handle } = hostWindow({ class: 'HostWindow' });
  sim.appkit.setActive(false);
  assert.equal(lf.setWindowKeyboardFocus(handle, true), false, 'not key yet');
  assert.equal(sim.appkit.window(id).key, false);
  sim.appkit.setActive(true);
  assert.equal(sim.appkit.window(id).key, true);
});

test('a class without canBecomeKeyWindow gets no replacement and no flag', () => {
  const { id, handle } = hostWindow({ class: 'RootWindow' });
  assert.equal(lf.setWindowKeyboardFocus(handle, true), false);
  assert.equal(sim.appkit.window(id).associated, undefined);
  assert.deepEqual(classNamed('RootWindow').methods, {});
});
