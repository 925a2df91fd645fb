// An allocation that fails while an export reads its arguments becomes a
// JavaScript Error: no C++ exception crosses into the host. Each case runs in
// a child node whose operator new fails from 512 KiB on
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
