// The notch file-drop target and the file open panel, with scripted drags.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { setImmediate as turn } from 'node:timers/promises';

import { loadAddon, runNode } from '../addon/test_support/harness.mjs';

const sim = loadAddon('kestrune_sim');
const lf = loadAddon('lumenframe');
const { drag } = sim.appkit;

// Hosts of a test, closed by reset() so that they cannot cover the next one's.
const hosts = [];
function hostWindow(spec) {
  const host = sim.appkit.createHostWindow(spec);
  hosts.push(host.id);
  return host;
}

// A host 600 x 200 at screen origin (0, 800): its band is (0, 860, 600, 140).
function install(frame = [0, 800, 600, 200], onReport = () => {}) {
  const host = hostWindow({ frame, level: 3 });
  const reports = [];
  assert.equal(lf.installNotchFileDropTarget(host.handle, (report) => {
    reports.push({ type: report.type, filePaths: report.filePaths });
    onReport(report);
  }), true);
  return { host, reports };
}
const panel = () => sim.appkit.windows().find((w) => w.class === 'KestruneNotchFileDropPanel');
const types = (reports) => reports.map((r) => r.type);
const FILES = { files: ['/Users/me/a.txt', '/Users/me/b.png'] };

function reset() {
  lf.uninstallNotchFileDropTarget();
  while (hosts.length) sim.appkit.closeWindow(hosts.pop());
  lf.setNotchFileDropActivationRect(null);
  drag.cancel();
  sim.reset();
  sim.appkit.setActive(true);
}

test('argument checks', () => {
  const { handle } = sim.appkit.createHostWindow({});
  const cases = [
    [() => lf.installNotchFileDropTarget(handle), 'Expected native window handle and callback'],
    [() => lf.installNotchFileDropTarget(handle, 1), 'Expected native window handle and callback'],
    [() => lf.installNotchFileDropTarget('h', () => {}), 'Expected native window handle and callback'],
    [() => lf.setNotchFileDropActivationRect('rect'), 'Expected rect object or null'],
    [() => lf.setNotchFileDropActivationRect(5), 'Expected rect object or null'],
    [() => lf.setNotchFileDropActivationRect(true), 'Expected rect object or null'],
  ];
  for (const [call, message] of cases) {
    assert.throws(call, (e) => e instanceof TypeError && e.message === message, call.toString());
  }
  for (const handle of [Buffer.alloc(0), Buffer.alloc(8), Buffer.alloc(3)]) {
    assert.equal(lf.installNotchFileDropTarget(handle, () => {}), false);
  }
  assert.equal(lf.syncNotchFileDropTargetFrame(), false, 'nothing installed');
  assert.equal(lf.uninstallNotchFileDropTarget(), true);
});

test('the panel covers the top band: 120 high for a 120-point window, 140 for a 400-point one', () => {
  for (const [frame, band] of [[[10, 300, 500, 120], [10, 300, 500, 120]], [[0, 500, 800, 400], [0, 760, 800, 140]]]) {
    reset();
    install(frame);
    const p = panel();
    assert.deepEqual(p.frame, band);
    assert.equal(p.level, 4);
    assert.equal(p.collectionBehavior, 0x151);
    assert.equal(p.ignoresMouseEvents, true);
    assert.equal(p.acceptsMouseMovedEvents, true);
    assert.equal(p.opaque, false);
    assert.equal(p.hasShadow, false);
    assert.equal(p.releasedWhenClosed, false);
    assert.equal(p.visible, true);
    assert.equal(p.canBecomeKey, false);
    assert.deepEqual(p.backgroundColor, { space: 'calibratedWhite', components: [0, 0, 0, 0.001] });
    const view = p.frameView.subviews.find((v) => v.id === p.contentView);
    assert.equal(view.class, 'KestruneNotchFileDropView');
    assert.deepEqual(view.frame, [0, 0, band[2], band[3]]);
    assert.equal(view.autoresizingMask, 18);
    assert.equal(view.hitTestPassesThrough, true);
    assert.deepEqual(view.draggedTypes, ['public.file-url', 'public.url', 'NSFilenamesPboardType', 'Apple URL pasteboard type']);
    assert.deepEqual(view.layer.backgroundColor, { space: 'calibratedWhite', components: [0, 0, 0, 0.001] });
  }
  assert.deepEqual(sim.appkit.drag.state().localMonitors, 1);
  assert.deepEqual(sim.appkit.drag.state().globalMonitors, 1);
  reset();
});

test('a file drag dropped in the area: "entered", "dropped" once, "exited", in both delivery orders', () => {
  for (const order of ['viewFirst', 'monitorFirst']) {
    for (const active of [true, false]) {
      reset();
      sim.appkit.setActive(active);
      const { reports } = install();
      drag.begin(FILES);
      drag.move(300, 700);  // below the window
      drag.move(300, 900);
      drag.move(310, 905);
      drag.release(order);
      const label = `${order}, application ${active ? 'active' : 'inactive'}`;
      assert.deepEqual(reports, [
        { type: 'entered', filePaths: FILES.files },
        { type: 'dropped', filePaths: FILES.files },
        { type: 'exited', filePaths: [] },
      ], label);
      assert.equal(panel().ignoresMouseEvents, true, label);
    }
  }
  reset();
});

test('the activation rectangle in screen coordinates, cut to the panel', () => {
  reset();
  const { reports } = install();
  assert.equal(lf.setNotchFileDropActivationRect({ left: 100, top: 0, right: 300, bottom: 40 }), true);
  drag.begin(FILES);
  // The area is (100, 960, 200, 40): left and bottom edges inside, right and top outside.
  const probes = [[99.5, 970, false], [100, 960, true], [299.5, 999.5, true], [300, 970, false], [150, 959.5, false]];
  for (const [x, y, inside] of probes) {
    reports.length = 0;
    drag.move(x, y);
    drag.move(50, 700);
    assert.deepEqual(types(reports), inside ? ['entered', 'exited'] : [], `${x}, ${y}`);
  }
  // A rectangle reaching past the window is cut to the panel.
  lf.setNotchFileDropActivationRect({ left: 500, top: 0, right: 900, bottom: 10 });
  reports.length = 0;
  drag.move(650, 995);
  assert.deepEqual(reports, []);
  drag.move(550, 995);
  assert.deepEqual(types(reports), ['entered']);
  drag.release();
  assert.deepEqual(types(reports), ['entered', 'dropped', 'exited']);
  reset();
});

test('null, nothing, an empty object or a backwards rectangle make the whole panel active', () => {
  for (const args of [[null], [], [undefined], [{}], [{ left: 300, top: 0, right: 100, bottom: 40 }],
    [{ left: '100', top: 0, right: 'x', bottom: 40 }], [() => {}]]) {
    reset();
    const { reports } = install();
    lf.setNotchFileDropActivationRect({ left: 100, top: 0, right: 300, bottom: 40 });
    assert.equal(lf.setNotchFileDropActivationRect(...args), true);
    drag.begin(FILES);
    drag.move(20, 870);  // corner of the band, outside the earlier rectangle
    assert.deepEqual(types(reports), ['entered'], JSON.stringify(args));
  }
  // Numbers by ToNumber: numeric strings count.
  reset();
  const { reports } = install();
  lf.setNotchFileDropActivationRect({ left: '100', top: '0', right: '300', bottom: '40' });
  drag.begin(FILES);
  drag.move(20, 870);
  assert.deepEqual(reports, []);
  reset();
});

test('releasing outside the area after entering reports only "entered" and "exited"', () => {
  for (const order of ['viewFirst', 'monitorFirst']) {
    reset();
    const { reports } = install();
    drag.begin(FILES);
    drag.move(300, 900);
    drag.move(300, 700);
    drag.release(order);
    assert.deepEqual(types(reports), ['entered', 'exited'], order);
  }
  reset();
});

test('a drag without files reports nothing', () => {
  reset();
  const { reports } = install();
  drag.begin({ urls: ['https://example.com/'], types: ['public.url', 'public.utf8-plain-text'] });
  drag.move(300, 900);
  drag.release();
  assert.deepEqual(reports, []);
  reset();
});

test('the drag pasteboard under its older name only, or none at all', () => {
  reset();
  sim.configure({ appkit: { drag: { pasteboard: 'legacy' } } });
  let { reports } = install();
  drag.begin(FILES);
  drag.move(300, 900);
  drag.release();
  assert.deepEqual(types(reports), ['entered', 'dropped', 'exited']);
  reset();
  sim.configure({ appkit: { drag: { pasteboard: 'none' } } });
  ({ reports } = install());
  drag.begin(FILES);
  drag.move(300, 900);
  drag.release('monitorFirst');
  assert.deepEqual(reports, []);
  sim.configure({ appkit: { drag: { pasteboard: 'both' } } });
  reset();
});

test('a raise while the platform delivers the drag stays inside the addon', () => {
  for (const op of ['Pasteboard.readObjects', 'Pasteboard.changeCount', 'DraggingInfo.draggingPasteboard']) {
    reset();
    const { reports } = install();
    sim.failOn(op, true);
    drag.begin(FILES);
    drag.move(300, 900);
    drag.release();
    sim.failOn(op, false);
    assert.ok(!types(reports).includes('dropped'), op);
    drag.begin(FILES);
    drag.move(300, 900);
    drag.release();
    assert.ok(types(reports).includes('dropped'), `${op}: the next drag drops`);
  }
  reset();
});

test('a path given both as a file URL and in the filename list is reported once', () => {
  reset();
  const { reports } = install();
  drag.begin({ files: ['/a', '/b'], filenames: ['/b', '/c', 3, '', '/a'], urls: ['https://example.com/x'] });
  drag.move(300, 900);
  drag.release();
  assert.deepEqual(reports.map((r) => r.filePaths), [['/a', '/b', '/c'], ['/a', '/b', '/c'], []]);
  reset();
});

// A drag of tens of thousands of files: every path once, at its first place,
// with repeats inside the URL list, inside the filename list and across both.
// How its cost grows with the number of files is the drop benchmark's to say.
test('a drag of 40,000 files keeps the first-seen order and drops every repeat', async () => {
  reset();
  const { reports } = install();
  const N = 40_000;
  const path = (i) => `/Users/me/drop/${i % 7}/file-${i}.dat`;
  const files = [];
  for (let i = 0; i < N; i++) {
    files.push(path(i));
    if (i % 5 === 4) files.push(path(i - 3));  // a repeat among the URLs
  }
  const filenames = [];
  for (let i = N + N / 4 - 1; i >= N / 2; i--) filenames.push(path(i));  // half seen, a quarter new
  filenames.push(path(N), '', path(0));
  const expected = [...new Set([...files, ...filenames.filter((p) => p !== '')])];
  assert.equal(expected.length, N + N / 4);
  drag.begin({ files, filenames });
  drag.move(300, 900);
  await turn();
  drag.release();
  await turn();
  assert.deepEqual(types(reports), ['entered', 'dropped', 'exited']);
  for (const report of reports.slice(0, 2)) {
    assert.equal(report.filePaths.length, expected.length, report.type);
    assert.ok(report.filePaths.every((p, i) => p === expected[i]), report.type);
  }
  reset();
});

test('leftover files on the pasteboard never make a drop out of a plain mouse drag', () => {
  reset();
  // Files dragged before the install: never a new drop.
  drag.begin(FILES);
  drag.cancel();
  let { reports } = install();
  drag.move(300, 900);
  drag.release();
  assert.deepEqual(reports, []);
  // A file drag in another place whose mouse-up nobody here saw, then a plain
  // mouse drag into the band over the files it left on the pasteboard.
  reset();
  ({ reports } = install());
  drag.begin({ files: ['/Users/me/old.txt'] });
  drag.cancel();
  drag.move(300, 900);
  drag.release('monitorFirst');
  assert.ok(!types(reports).includes('dropped'), JSON.stringify(reports));
  // The next real drag still drops.
  reports.length = 0;
  drag.begin(FILES);
  drag.move(300, 900);
  drag.release('monitorFirst');
  assert.deepEqual(types(reports), ['entered', 'dropped', 'exited']);
  reset();
});

test('a callback that uninstalls or re-installs while the drag is delivered', () => {
  for (const order of ['viewFirst', 'monitorFirst']) {
    reset();
    const { reports } = install(undefined, (report) => {
      if (report.type === 'dropped') assert.equal(lf.uninstallNotchFileDropTarget(), true);
    });
    drag.begin(FILES);
    drag.move(300, 900);
    drag.release(order);
    assert.deepEqual(types(reports), ['entered', 'dropped'], order);
    assert.equal(panel(), undefined);
    assert.equal(drag.state().localMonitors + drag.state().globalMonitors, 0);
    assert.equal(sim.live().eventMonitor ?? 0, 0);
  }
  reset();
  const host = hostWindow({ frame: [0, 800, 600, 200] });
  const seen = [];
  const again = (report) => {
    seen.push(report.type);
    if (seen.length === 1) assert.equal(lf.installNotchFileDropTarget(host.handle, again), true);
  };
  lf.installNotchFileDropTarget(host.handle, again);
  drag.begin(FILES);
  drag.move(300, 900);
  drag.move(301, 900);
  drag.release();
  // The re-install starts afresh: a file drag already on the pasteboard is
  // never a new drop, so the drag in progress is not reported as dropped.
  assert.deepEqual(seen, ['entered'], JSON.stringify(seen));
  assert.equal(sim.appkit.windows().filter((w) => w.class === 'KestruneNotchFileDropPanel').length, 1);
  drag.begin(FILES);
  drag.move(300, 900);
  drag.release();
  assert.deepEqual(seen, ['entered', 'entered', 'dropped', 'exited']);
  reset();
});

test('a callback that throws reaches the uncaught-exception handler, not a later call', () => {
  const child = runNode(`
    process.on('uncaughtException', (e) => console.log('uncaught: ' + e.message));
    const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200] });
    lf.installNotchFileDropTarget(host.handle, (r) => { throw new Error('boom on ' + r.type); });
    sim.appkit.drag.begin({ files: ['/a'] });
    sim.appkit.drag.move(300, 900);
    console.log('next call: ' + lf.getWindowCornerRadius(host.handle));
  `, { addons: { sim: 'kestrune_sim', lf: 'lumenframe' } });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'uncaught: boom on entered\nnext call: 0\n');
});

test('sync follows the host; without a host or panel it is false', () => {
  reset();
  const { host } = install();
  sim.appkit.setFrame(host.id, [0, 700, 300, 100]);
  assert.equal(lf.syncNotchFileDropTargetFrame(), true);
  const p = panel();
  assert.deepEqual(p.frame, [0, 700, 300, 100]);
  assert.deepEqual(p.frameView.subviews.find((v) => v.id === p.contentView).frame, [0, 0, 300, 100]);
  assert.equal(p.visible, true);
  sim.appkit.closeWindow(host.id);
  assert.equal(lf.syncNotchFileDropTargetFrame(), false, 'the host is gone');
  assert.equal(lf.uninstallNotchFileDropTarget(), true);
  assert.equal(lf.syncNotchFileDropTargetFrame(), false);
  sim.failOn('Window.setFrame', true);
  install();
  assert.equal(lf.syncNotchFileDropTargetFrame(), false, 'a raise gives false');
  reset();
});

test('uninstall removes the monitors and the panel; install and uninstall leave nothing behind', () => {
  reset();
  const baseline = sim.live();
  for (let i = 0; i < 20; i++) {
    const { host } = install();
    drag.begin(FILES);
    drag.move(300, 900);
    drag.release();
    assert.equal(lf.uninstallNotchFileDropTarget(), true);
    sim.appkit.closeWindow(host.id);
  }
  drag.cancel();
  const nonZero = (counts) => Object.fromEntries(Object.entries(counts).filter(([, n]) => n !== 0));
  assert.deepEqual(nonZero(sim.live()), nonZero(baseline));
  assert.equal(lf.uninstallNotchFileDropTarget(), true, 'twice');
});

test('the process exits normally with everything installed', () => {
  const child = runNode(`
    const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200] });
    lf.installNotchFileDropTarget(host.handle, () => {});
    lf.installGetURLHandler();
    lf.beginGlobalShortcutActivity();
    sim.appkit.getURL('kestrune://x');
    console.log('done');
  `, { addons: { sim: 'kestrune_sim', lf: 'lumenframe' } });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.signal, null);
  assert.match(child.stdout, /^done\n$/);
});

// --- the open panel ---

test('a cancelled panel gives nothing; its settings are the fixed ones', () => {
  reset();
  sim.appkit.openPanel.queue({ response: 0, urls: [{ path: '/x' }] });
  assert.deepEqual(lf.openFilePanel({ allowMultiple: true, extensions: ['png', 'jpg', '', 3] }), []);
  const last = sim.appkit.openPanel.last();
  assert.deepEqual(last, {
    canChooseFiles: true, canChooseDirectories: false, allowsMultipleSelection: true, resolvesAliases: true,
    canCreateDirectories: false, showsResizeIndicator: true, showsHiddenFiles: false, allowedFileTypes: ['png', 'jpg'],
    // 0 x 0 is shown 800 x 540 in the middle of the visible frame (0, 0, 1512, 949).
    frame: [356, 204.5, 800, 540], level: 33, collectionBehavior: 0x102, parent: null,
  });
  assert.equal(sim.actions().some((a) => a.op === 'app.activateIgnoringOtherApps' && a.value === true), true);
  lf.openFilePanel();
  assert.equal(sim.appkit.openPanel.last().allowsMultipleSelection, false);
  assert.equal('allowedFileTypes' in sim.appkit.openPanel.last(), false);
  for (const options of [5, 'x', null, { extensions: 'png' }, { allowMultiple: 'yes' }]) lf.openFilePanel(options);
  assert.equal(sim.appkit.openPanel.last().allowsMultipleSelection, true, 'ToBoolean of "yes"');
});

test('only file URLs with a path are returned; a raise part-way keeps what was read', () => {
  reset();
  const urls = [{ path: '/Users/me/one.png' }, { url: 'https://example.com/two.png' }, { path: '' }, { path: '/Users/me/three.jpg' }];
  sim.appkit.openPanel.queue({ response: 1, urls });
  assert.deepEqual(lf.openFilePanel({ allowMultiple: true }), ['/Users/me/one.png', '/Users/me/three.jpg']);
  sim.appkit.openPanel.queue({ response: 1, urls, raiseAfter: 1 });
  assert.deepEqual(lf.openFilePanel({ allowMultiple: true }), ['/Users/me/one.png']);
  sim.failOn('OpenPanel.runModal', true);
  assert.deepEqual(lf.openFilePanel(), []);
});

test('the panel is a child of the visible host while it runs, and the host may go meanwhile', () => {
  reset();
  const { host } = install();
  sim.appkit.openPanel.onModal(() => {
    assert.equal(sim.appkit.window(host.id).children.length, 1);
    lf.uninstallNotchFileDropTarget();
  });
  sim.appkit.openPanel.queue({ response: 1, urls: [{ path: '/a' }], callback: true, advanceMs: 500 });
  const before = sim.now();
  assert.deepEqual(lf.openFilePanel(), ['/a']);
  assert.equal(sim.now() - before, 500, 'timers ran while the panel was up');
  assert.equal(sim.appkit.openPanel.last().parent, host.id);
  assert.deepEqual(sim.appkit.window(host.id).children, []);
  // Without a drop target there is no parent.
  sim.appkit.openPanel.queue({ response: 0 });
  lf.openFilePanel();
  assert.equal(sim.appkit.openPanel.last().parent, null);
  // A panel that raises while it runs still leaves its parent.
  const again = install();
  sim.failOn('OpenPanel.URLs', true);
  sim.appkit.openPanel.queue({ response: 1, urls: [{ path: '/a' }] });
  assert.deepEqual(lf.openFilePanel(), []);
  assert.equal(sim.appkit.openPanel.last().parent, again.host.id);
  assert.deepEqual(sim.appkit.window(again.host.id).children, []);
  reset();
});

test('option getters run before the panel exists; one that throws ends the call', () => {
  reset();
  const opened = () => sim.actions().filter((a) => a.op === 'openPanel.runModal').length;
  assert.throws(() => lf.openFilePanel({ get allowMultiple() { throw new Error('getter'); } }), /getter/);
  assert.equal(opened(), 0);
  let calls = 0;
  lf.openFilePanel({ get extensions() { calls++; lf.uninstallNotchFileDropTarget(); return ['txt']; } });
  assert.equal(calls, 1);
  assert.deepEqual(sim.appkit.openPanel.last().allowedFileTypes, ['txt']);
});
