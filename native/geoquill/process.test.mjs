// Process-level behaviour, in child node processes: exceptions thrown by the
// callback, staying alive while a request is pending, exiting when idle.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { addonPath, runNode } from '../addon/test_support/harness.mjs';

const addons = { geo: 'geoquill', sim: 'kestrune_sim' };

test('a callback that throws outside any JavaScript frame reaches uncaughtException; the addon stays usable', () => {
  // The sample world's fix comes from the main queue, run by the event loop.
  const child = runNode(`
    let seen = 0;
    process.on('uncaughtException', (error) => {
      console.log('uncaught', error.message);
      if (++seen === 1) {
        geo.getCurrentLocation((result) => console.log('second', result.ok, result.lat));
      }
    });
    geo.getCurrentLocation(() => { throw new Error('boom'); });
  `, { addons: { geo: 'geoquill' } });
  assert.equal(child.stderr, '');
  assert.equal(child.stdout, 'uncaught boom\nsecond true 52.52\n');
  assert.equal(child.status, 0);
});

test('a throw from a callback does not resurface from a later, unrelated call', () => {
  const child = runNode(`
    const caught = [];
    process.on('uncaughtException', (error) => caught.push(error.message));
    geo.getCurrentLocation(() => { throw new Error('first'); }, 5);
    sim.advance(0);
    let later = 'no throw';
    try { sim.now(); geo.getCurrentLocation(() => {}, 0); sim.runMainQueue(); } catch (error) { later = error.message; }
    console.log(caught.join(','), later);
    sim.configure({ location: { status: 2 } });
    geo.getCurrentLocation(() => { throw new Error('synchronous'); }, 5);
    console.log(caught.join(','));
  `, { addons });
  assert.equal(child.stderr, '');
  assert.equal(child.stdout, 'first no throw\nfirst,synchronous\n');
  assert.equal(child.status, 0);
});

test('without a handler, a throwing callback ends the host as any uncaught exception does', () => {
  const child = runNode(`geo.getCurrentLocation(() => { throw new Error('unhandled boom'); });`,
    { addons: { geo: 'geoquill' } });
  assert.notEqual(child.status, 0);
  assert.match(child.stderr, /unhandled boom/);
  assert.doesNotMatch(child.stderr, /FATAL ERROR/);
});

test('a pending request keeps the process alive until it is answered', () => {
  const child = runNode(`
    sim.realtime(true);
    sim.configure({ location: { status: 0, prompt: 'never' } });
    geo.getCurrentLocation((result) => console.log(result.error, result.authorization), 0.05);
  `, { addons });
  assert.equal(child.stderr, '');
  assert.equal(child.stdout, 'timeout notDetermined\n');
  assert.equal(child.status, 0);
});

test('once answered, nothing keeps the process alive', () => {
  const child = runNode(`
    sim.configure({ location: { status: 0, prompt: 'grant', promptDelayMs: 400 } });
    geo.getCurrentLocation((result) => console.log('answered', result.error), 3600);
    sim.advance(400);
    sim.location.deliver({ error: { code: 1, description: 'denied by test' } });
  `, { addons });
  assert.equal(child.stderr, '');
  assert.equal(child.stdout, 'answered denied by test\n');
  assert.equal(child.status, 0);
});

test('exiting with a request pending releases everything in the environment clean-up', () => {
  for (const exit of ['process.exit(0)', 'setImmediate(() => process.exit(0))']) {
    const child = runNode(`
      sim.configure({ location: { status: 0, prompt: 'never' } });
      geo.getCurrentLocation(() => console.log('never'), 10);
      geo.getCurrentLocation(() => {}, 10);
      ${exit};
    `, { addons });
    assert.equal(child.stderr, '', exit);
    assert.equal(child.stdout, '', exit);
    assert.equal(child.status, 0, exit);
  }
});

test('a world with a malformed location section is an Error from require; the host lives on', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'geoquill-'));
  try {
    for (const location of [{ status: 'x' }, { prompt: 'maybe' }, { updates: [{ afterMs: -1, locations: [] }] },
      { updates: [{ afterMs: 5 }] }, [] ]) {
      const world = path.join(dir, 'world.json');
      fs.writeFileSync(world, JSON.stringify({ location }));
      const child = runNode(`
        try { require(${JSON.stringify(addonPath('geoquill'))}); console.log('loaded'); }
        catch (error) { console.log(error.constructor.name, /location/.test(error.message)); }`,
        { env: { KESTRUNE_SIM_WORLD: world } });
      assert.equal(child.status, 0, child.stderr);
      assert.equal(child.stdout, 'Error true\n', JSON.stringify(location));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
