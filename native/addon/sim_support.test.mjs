// The test-support addon and the loading rules every addon shares.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { addonPath, loadAddon, runNode } from './test_support/harness.mjs';

const sim = loadAddon('kestrune_sim');

test('the clock moves only through advance, in whole nanoseconds', () => {
  const start = sim.now();
  assert.equal(sim.advance(0.000001), 0);
  assert.equal(sim.now() - start, 0.000001);
  sim.advance(1500);
  assert.ok(Math.abs(sim.now() - start - 1500.000001) < 1e-6);
});

test('argument checks of the test-support functions', () => {
  for (const bad of [-1, NaN, Infinity, '5', undefined]) {
    assert.throws(() => sim.advance(bad), TypeError, String(bad));
  }
  assert.throws(() => sim.configure(null), TypeError);
  assert.throws(() => sim.configure('location'), TypeError);
  assert.throws(() => sim.failOn('op', 3), TypeError);
  assert.throws(() => sim.realtime(1), TypeError);
});

test('configure, reset, actions and live counts', () => {
  sim.reset();
  assert.deepEqual(sim.actions(), []);
  sim.configure({ location: { status: 2 } });
  const live = sim.live();
  assert.equal(live.delayedTasks, 0);
  assert.equal(live.repeatingTasks, 0);
  assert.equal(sim.runMainQueue(), 0);
  sim.reset();
});

test('every exported function is named for its export', () => {
  // Stack traces and profiles in the host then show the export's name.
  const named = (object, prefix) => Object.entries(object).flatMap(([key, value]) =>
    (typeof value === 'function' ? [[`${prefix}${key}`, value.name, key]] : named(value, `${prefix}${key}.`)));
  const functions = [
    ...named(loadAddon('lumenframe'), 'lumenframe.'),
    ...named(loadAddon('geoquill'), 'geoquill.'),
    ...named(sim, 'kestrune_sim.'),
  ];
  assert.ok(functions.length > 30);
  for (const [label, name, key] of functions) assert.equal(name, key, label);
});

test('an idle addon keeps nothing alive: the process exits at once', () => {
  const child = runNode(`sim.advance(1); console.log('loaded');`, { addons: { sim: 'kestrune_sim' } });
  assert.equal(child.stderr, '');
  assert.equal(child.status, 0);
  assert.equal(child.stdout, 'loaded\n');
});

test('an unreadable or malformed world is an Error from require, and the host lives on', () => {
  const cases = [
    ['/nonexistent/world.json', /cannot read world file \/nonexistent\/world\.json/],
    ['/proc/self/cmdline', /world file/],  // NUL-separated words, not JSON
  ];
  for (const [world, message] of cases) {
    const child = runNode(`
      try { require(${JSON.stringify(addonPath('kestrune_sim'))}); console.log('loaded'); }
      catch (error) { console.log(error.constructor.name, error.message); }`,
      { env: { KESTRUNE_SIM_WORLD: world } });
    assert.equal(child.status, 0, child.stderr);
    assert.match(child.stdout, /^Error /, world);
    assert.match(child.stdout, message, world);
  }
});
