// Throwing reads and conversions in every option field and every argument
// position of both addons (test_support/conversion_sweep.mjs): the caller
// gets the thrown error, nothing stays pending, and the host lives on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { runNode } from './test_support/harness.mjs';

test('a throwing getter, proxy trap or conversion reaches the caller; it never ends the host', () => {
  const sweep = new URL('./test_support/conversion_sweep.mjs', import.meta.url).href;
  const child = runNode(`(await import(${JSON.stringify(sweep)})).sweep();`, { timeoutMs: 100_000 });
  const lines = child.stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const started = lines.filter((line) => line[0] === 'start');
  const last = started.at(-1)?.[1];
  assert.equal(child.signal, null, `killed by ${child.signal} in "${last}"\n${child.stderr}`);
  assert.doesNotMatch(child.stderr, /FATAL ERROR|AddressSanitizer/, `in "${last}"\n${child.stderr}`);
  assert.equal(child.status, 0, `in "${last}"\n${child.stderr}`);
  assert.deepEqual(lines[0], ['installed', [true, true, true, true]]);
  assert.deepEqual(lines.at(-1), ['done']);
  const cases = lines.filter((line) => !Array.isArray(line));
  assert.equal(cases.length, started.length);
  const wrong = cases.filter(({ expected, outcome }) => !new RegExp(expected).test(outcome))
    .map(({ label, expected, outcome }) => `${label}: ${outcome} (expected ${expected})`);
  assert.deepEqual(wrong, []);
  // Every field of every reader, and every position of every export, was driven.
  const fields = new Set(cases.map(({ label }) => label.split(':')[0]));
  assert.ok(fields.has('syncNotificationMaterials rects.0.visibleBottomBand'));
  assert.ok(fields.has('syncNotchLiquidGlass startGeometry.height'));
  assert.ok(fields.has('openFilePanel extensions.0'));
  assert.ok(fields.has('geoquill.getCurrentLocation argument 1'));
  assert.ok(fields.has('lumenframe.drainPendingURLs argument 1'));
  assert.ok(cases.filter(({ outcome }) => outcome === 'planted').length > 200);
});
