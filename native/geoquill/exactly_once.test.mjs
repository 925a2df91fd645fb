// Whatever the platform does, and in whatever order, each request's callback
// runs exactly once, and nothing of a finished request stays alive.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadAddon } from '../addon/test_support/harness.mjs';

const geo = loadAddon('geoquill');
const sim = loadAddon('kestrune_sim');

// A small deterministic generator (mulberry32), so a failure can be replayed.
function generator(seed) {
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const pick = (list) => list[Math.floor(next() * list.length)];
  return { next, pick };
}

const STATUSES = [0, 0, 1, 2, 3, 3, 4, 5, -1];
const TIMEOUTS = [0, -2, 0.001, 0.5, 1, 2.5, 10, 'x', undefined, Infinity, NaN];

function randomEvent(random) {
  switch (random.pick(['fix', 'fix', 'badFix', 'empty', 'error0', 'error', 'status'])) {
    case 'fix': return { locations: [{ lat: random.next() * 90, lng: random.next() * 180, accuracy: random.next() * 100 }] };
    case 'badFix': return { locations: [{ lat: 1, lng: 1, accuracy: -1 - random.next() }] };
    case 'empty': return { locations: [] };
    case 'error0': return { error: { code: 0, description: 'no fix yet' } };
    case 'error': return { error: { code: 1 + Math.floor(random.next() * 3), description: 'location error' } };
    default: return { status: random.pick(STATUSES) };
  }
}

test('500 random scripts: every callback runs exactly once, and managers and delegates return to zero', () => {
  const random = generator(20261218);
  const counts = [];  // per callback, the number of calls
  const track = (nested) => {
    const index = counts.push(0) - 1;
    return (result) => {
      counts[index] += 1;
      assert.equal(typeof result.ok, 'boolean');
      if (nested) geo.getCurrentLocation(track(false), random.pick(TIMEOUTS));
    };
  };
  for (let script = 0; script < 500; script += 1) {
    sim.configure({
      location: {
        status: random.pick(STATUSES),
        prompt: random.pick(['grant', 'deny', 'never']),
        promptDelayMs: random.pick([0, 0, 200, 1500]),
        grantStatus: random.pick([3, 4]),
        initialCallback: random.next() < 0.7,
        updates: random.next() < 0.3 ? [{ afterMs: Math.floor(random.next() * 2000), ...randomEvent(random) }] : [],
      },
    });
    geo.getCurrentLocation(track(random.next() < 0.2), random.pick(TIMEOUTS));
    const steps = 1 + Math.floor(random.next() * 8);
    for (let step = 0; step < steps; step += 1) {
      const action = random.next();
      if (action < 0.35) sim.advance(Math.floor(random.next() * 3000));
      else if (action < 0.85) sim.location.deliver(randomEvent(random));
      else if (action < 0.95) geo.getCurrentLocation(track(false), random.pick(TIMEOUTS));
      else sim.runMainQueue();
    }
    sim.advance(25 * 3600 * 1000);  // past every time-out, bounded ones included
    sim.runMainQueue();
    sim.advance(25 * 3600 * 1000);  // a request started inside a last callback
    sim.runMainQueue();
    const live = sim.live();
    assert.equal(live.locationManager, 0, `script ${script}: managers`);
    assert.equal(live.locationDelegate, 0, `script ${script}: delegates`);
    assert.equal(live.delayedTasks, 0, `script ${script}: delayed tasks`);
    sim.reset();
  }
  assert.ok(counts.length >= 500);
  const wrong = counts.map((n, i) => [i, n]).filter(([, n]) => n !== 1);
  assert.deepEqual(wrong, []);
});
