// An allocation that fails while an export reads its arguments, or while a
// report for the host's callback is built, becomes a JavaScript Error: no C++
// exception crosses into the host. Each case runs in a child node whose
// operator new fails from 512 KiB on
// (native/addon/test_support/preload/failing_new.cc).
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { runNode } from '../addon/test_support/harness.mjs';

const failingNew = {
  LD_PRELOAD: [path.join(process.env.KESTRUNE_ADDON_DIR ?? '', 'libkestrune_failing_new.so'),
    process.env.LD_PRELOAD].filter(Boolean).join(':'),
  // The preload comes ahead of the sanitizer's runtime, which would refuse that.
  ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
  KESTRUNE_FAIL_NEW_FROM: String(512 * 1024),
};

test('a failed allocation in an export is an Error from the call, and the export works again', () => {
  const cases = [
    ['extension strings of openFilePanel', `lf.openFilePanel({ extensions: Array(16).fill(big) })`],
    ['the pattern name of performHapticFeedback', `lf.performHapticFeedback(big)`],
    ['the arguments of any export', `lf.getWindowCornerRadius(...new Array(100_000))`],
  ];
  for (const [label, call] of cases) {
    const child = runNode(`
      const big = 'a'.repeat(1 << 20);
      try { ${call}; console.log('returned'); } catch (error) { console.log(error.constructor.name, error.message); }
      console.log(JSON.stringify(lf.openFilePanel({ extensions: ['png'] })), lf.performHapticFeedback('alignment'));`,
    { addons: { sim: 'kestrune_sim', lf: 'lumenframe' }, env: failingNew, timeoutMs: 20_000 });
    assert.equal(child.signal, null, `${label}: killed by ${child.signal}\n${child.stderr}`);
    assert.equal(child.stderr, '', label);
    assert.equal(child.stdout, 'Error kestrune addon: std::bad_alloc\n[] true\n', label);
    assert.equal(child.status, 0, label);
  }
});

test('a drop report that cannot be built while the file panel runs is an Error for the host, not an abort', () => {
  // 10,000 paths, 4,000 as file URLs and 6,000 in the filename list: the
  // stand-in and the pasteboard read hold them in lists below 512 KiB, the
  // report's 10,000 elements need more. The drag happens during the panel's
  // modal run, inside openFilePanel, as a drag from the Finder would.
  const script = (handler) => `
    ${handler}
    const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200] });
    lf.installNotchFileDropTarget(host.handle, (r) => console.log('report', r.type, r.filePaths.length));
    const paths = (n, kind) => Array.from({ length: n }, (_, i) => '/Users/me/' + kind + '-' + i + '.txt');
    const dropAt = (items) => {
      sim.appkit.drag.begin(items);
      sim.appkit.drag.move(300, 900);
      sim.appkit.drag.release('viewFirst');
    };
    sim.appkit.openPanel.onModal(() => dropAt({ files: paths(4000, 'file'), filenames: paths(6000, 'name') }));
    sim.appkit.openPanel.queue({ response: 1, urls: [{ path: '/chosen.txt' }], callback: true });
    console.log('panel', JSON.stringify(lf.openFilePanel()));
    dropAt({ files: ['/a.txt'] });`;
  const handled = runNode(script(`process.on('uncaughtException', (e) => console.log('uncaught', e.constructor.name, e.message));`),
    { addons: { sim: 'kestrune_sim', lf: 'lumenframe' }, env: failingNew, timeoutMs: 20_000 });
  assert.equal(handled.signal, null, `killed by ${handled.signal}\n${handled.stderr}`);
  assert.equal(handled.stderr, '');
  assert.equal(handled.stdout, [
    'uncaught Error kestrune addon: std::bad_alloc', // "entered"
    'uncaught Error kestrune addon: std::bad_alloc', // "dropped"
    'report exited 0',
    'panel ["/chosen.txt"]',
    'report entered 1', 'report dropped 1', 'report exited 0', '',
  ].join('\n'));
  assert.equal(handled.status, 0);

  // Without a handler the host ends as for any uncaught Error.
  const unhandled = runNode(script(''),
    { addons: { sim: 'kestrune_sim', lf: 'lumenframe' }, env: failingNew, timeoutMs: 20_000 });
  assert.equal(unhandled.signal, null, `killed by ${unhandled.signal}\n${unhandled.stderr}`);
  assert.match(unhandled.stderr, /Error: kestrune addon: std::bad_alloc/);
  assert.doesNotMatch(unhandled.stderr, /Assertion failed|FATAL ERROR|AddressSanitizer/);
  assert.equal(unhandled.stdout, '');
  assert.equal(unhandled.status, 1);
});
