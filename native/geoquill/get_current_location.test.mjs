// geoquill's getCurrentLocation as the host calls it, against the simulated
// location services (the test-support addon scripts them and moves the clock).
import assert from 'node:assert/strict';
import { beforeEach, test } from 'node:test';

import { loadAddon } from '../addon/test_support/harness.mjs';

const geo = loadAddon('geoquill');
const sim = loadAddon('kestrune_sim');

const fix = (lat, lng, accuracy) => ({ locations: [{ lat, lng, accuracy }] });

// A callback that records every call.
function recorder() {
  const calls = [];
  const callback = (result) => calls.push(result);
  callback.calls = calls;
  return callback;
}

// Finishes whatever is pending, so each test starts idle.
function settle() {
  sim.advance(25 * 3600 * 1000);
}

beforeEach(() => {
  settle();
  sim.reset();
  sim.configure({ location: { status: 3, initialCallback: true } });
});

test('exports getCurrentLocation only', () => {
  assert.deepEqual(Object.keys(geo), ['getCurrentLocation']);
  assert.equal(typeof geo.getCurrentLocation, 'function');
});

test('a fix answers once, with the result properties in order', () => {
  const cb = recorder();
  assert.equal(geo.getCurrentLocation(cb, 5), undefined);
  assert.equal(cb.calls.length, 0);
  sim.location.deliver(fix(48.85, 2.35, 30));
  assert.deepEqual(cb.calls, [{ ok: true, lat: 48.85, lng: 2.35, accuracyM: 30, authorization: 'authorized' }]);
  assert.deepEqual(Object.keys(cb.calls[0]), ['ok', 'lat', 'lng', 'accuracyM', 'authorization']);
});

test('the TypeError leaves a pending request alone', () => {
  const cb = recorder();
  geo.getCurrentLocation(cb, 5);
  for (const args of [[], ['callback'], [42, 5], [null]]) {
    assert.throws(() => geo.getCurrentLocation(...args),
      (error) => error instanceof TypeError && error.message === 'Expected a callback function');
  }
  sim.location.deliver(fix(1, 2, 3));
  assert.equal(cb.calls.length, 1);
  assert.equal(cb.calls[0].ok, true);
});

test('"busy" arrives before the call returns; the pending request still gets its own answer', () => {
  const first = recorder();
  const second = recorder();
  geo.getCurrentLocation(first, 5);
  geo.getCurrentLocation(second, 5);
  assert.deepEqual(second.calls, [{ ok: false, authorization: 'busy', error: 'request_in_flight' }]);
  sim.location.deliver(fix(10, 20, 5));
  assert.equal(first.calls.length, 1);
  assert.equal(first.calls[0].lat, 10);
  assert.equal(second.calls.length, 1);
});

test('denied and restricted answer before the call returns, and a new request may follow at once', () => {
  for (const [status, name] of [[2, 'denied'], [1, 'restricted']]) {
    sim.configure({ location: { status } });
    const cb = recorder();
    geo.getCurrentLocation(cb, 5);
    assert.deepEqual(cb.calls, [{ ok: false, authorization: name, error: 'authorization_denied' }]);
    const again = recorder();
    geo.getCurrentLocation(again, 5);
    assert.equal(again.calls[0].error, 'authorization_denied');
    sim.advance(10000);
    assert.equal(cb.calls.length + again.calls.length, 2);
  }
});

test('a timeout that is not a number means 10 s', () => {
  sim.configure({ location: { status: 0, prompt: 'never' } });
  for (const timeout of ['1', undefined, null, {}, true]) {
    const cb = recorder();
    geo.getCurrentLocation(cb, timeout);
    sim.advance(9999.999999);
    assert.equal(cb.calls.length, 0, String(timeout));
    sim.advance(0.000001);
    assert.deepEqual(cb.calls, [{ ok: false, authorization: 'notDetermined', error: 'timeout' }]);
  }
  const cb = recorder();
  geo.getCurrentLocation(cb);
  sim.advance(10000);
  assert.equal(cb.calls.length, 1);
});

test('a timeout is whole nanoseconds, truncated', () => {
  sim.configure({ location: { status: 0, prompt: 'never' } });
  const cb = recorder();
  geo.getCurrentLocation(cb, 0.0000015);  // 1500 ns
  sim.advance(0.001499);
  assert.equal(cb.calls.length, 0);
  sim.advance(0.000001);
  assert.equal(cb.calls.length, 1);
});

test('a timeout of 0 or less fires as soon as the main queue gets to it', () => {
  sim.configure({ location: { status: 0, prompt: 'never' } });
  for (const timeout of [0, -1, -Infinity]) {
    const cb = recorder();
    geo.getCurrentLocation(cb, timeout);
    assert.equal(cb.calls.length, 0);
    sim.runMainQueue();
    assert.deepEqual(cb.calls, [{ ok: false, authorization: 'notDetermined', error: 'timeout' }]);
  }
});

test('a result that comes first beats a zero timeout', () => {
  const cb = recorder();
  geo.getCurrentLocation(cb, 0);
  sim.location.deliver(fix(1, 1, 1));  // delivered before the queue turns
  assert.equal(cb.calls.length, 1);
  assert.equal(cb.calls[0].ok, true);
});

test('an endless or oversized timeout still ends the request, after a day', () => {
  sim.configure({ location: { status: 0, prompt: 'never' } });
  for (const timeout of [Infinity, NaN, 1e300, 9.3e9]) {
    const cb = recorder();
    geo.getCurrentLocation(cb, timeout);
    sim.advance(24 * 3600 * 1000 - 1);
    assert.equal(cb.calls.length, 0, String(timeout));
    sim.advance(1);
    assert.deepEqual(cb.calls, [{ ok: false, authorization: 'notDetermined', error: 'timeout' }],
      String(timeout));
  }
});

test('negative accuracy, empty lists and error code 0 are ignored', () => {
  const cb = recorder();
  geo.getCurrentLocation(cb, 5);
  sim.location.deliver(fix(1, 1, -1));
  sim.location.deliver({ locations: [] });
  sim.location.deliver({ locations: [{ lat: 9, lng: 9, accuracy: 1 }, { lat: 2, lng: 2, accuracy: -5 }] });
  sim.location.deliver({ error: { code: 0, description: 'not yet' } });
  assert.equal(cb.calls.length, 0);
  sim.location.deliver({ locations: [{ lat: 9, lng: 9, accuracy: -1 }, { lat: 3, lng: 4, accuracy: 0 }] });
  assert.deepEqual(cb.calls, [{ ok: true, lat: 3, lng: 4, accuracyM: 0, authorization: 'authorized' }]);
});

test('a location error with a non-zero code fails with its description', () => {
  const cb = recorder();
  geo.getCurrentLocation(cb, 5);
  sim.location.deliver({ error: { code: 1, description: 'The operation couldn\u2019t be completed.' } });
  assert.deepEqual(cb.calls,
    [{ ok: false, authorization: 'authorized', error: 'The operation couldn\u2019t be completed.' }]);
});

test('undetermined ends in "timeout" with "notDetermined"', () => {
  sim.configure({ location: { status: 0, prompt: 'never' } });
  const cb = recorder();
  geo.getCurrentLocation(cb, 2);
  assert.equal(sim.actions().filter((a) => a.op === 'location-request-authorization').length, 1);
  sim.advance(2000);
  assert.deepEqual(cb.calls, [{ ok: false, authorization: 'notDetermined', error: 'timeout' }]);
});

test('the prompt: granted or denied, at once or after a delay', () => {
  const cases = [
    { prompt: 'grant', delay: 0, expect: 'fix' },
    { prompt: 'grant', delay: 1500, expect: 'fix' },
    { prompt: 'deny', delay: 0, expect: 'denied' },
    { prompt: 'deny', delay: 800, expect: 'denied' },
    { prompt: 'grant', delay: 5000, expect: 'timeout' },
  ];
  for (const { prompt, delay, expect } of cases) {
    sim.configure({ location: { status: 0, prompt, promptDelayMs: delay,
      updates: [{ afterMs: 100, ...fix(5, 6, 7) }] } });
    const cb = recorder();
    geo.getCurrentLocation(cb, 3);
    sim.advance(3000);
    const label = `${prompt} after ${delay} ms`;
    assert.equal(cb.calls.length, 1, label);
    if (expect === 'fix') assert.equal(cb.calls[0].ok, true, label);
    if (expect === 'denied') assert.deepEqual(cb.calls[0], { ok: false, authorization: 'denied', error: 'authorization_denied' }, label);
    if (expect === 'timeout') assert.deepEqual(cb.calls[0], { ok: false, authorization: 'notDetermined', error: 'timeout' }, label);
    settle();
  }
});

test('every status named "authorized" starts updates, at start and on a change', () => {
  for (const status of [3, 4, 5, 0x7fffffff, -1]) {
    sim.configure({ location: { status } });
    const cb = recorder();
    geo.getCurrentLocation(cb, 5);
    sim.location.deliver(fix(1, 2, 3));
    assert.deepEqual(cb.calls, [{ ok: true, lat: 1, lng: 2, accuracyM: 3, authorization: 'authorized' }],
      `status ${status} at start`);
  }
  sim.configure({ location: { status: 0, prompt: 'never' } });
  const cb = recorder();
  geo.getCurrentLocation(cb, 5);
  sim.location.deliver(fix(1, 2, 3));  // not updating yet: dropped
  assert.equal(cb.calls.length, 0);
  sim.location.deliver({ status: 4 });
  sim.location.deliver(fix(7, 8, 9));
  assert.deepEqual(cb.calls, [{ ok: true, lat: 7, lng: 8, accuracyM: 9, authorization: 'authorized' }]);
});

test('the platform\'s initial authorization callback, on or off, changes nothing', () => {
  for (const initialCallback of [true, false]) {
    sim.configure({ location: { status: 3, initialCallback } });
    const cb = recorder();
    geo.getCurrentLocation(cb, 5);
    sim.runMainQueue();
    const starts = sim.actions().filter((a) => a.op === 'location-start');
    assert.equal(starts.length, initialCallback ? 2 : 1);
    assert.equal(starts.at(-1).alreadyUpdating, initialCallback);
    sim.location.deliver(fix(1, 1, 1));
    assert.equal(cb.calls.length, 1);
    sim.reset();
  }
});

test('late events give no second call', () => {
  const cb = recorder();
  geo.getCurrentLocation(cb, 1);
  sim.location.deliver(fix(1, 1, 1));
  sim.location.deliver(fix(2, 2, 2));
  sim.location.deliver({ error: { code: 2, description: 'late' } });
  sim.location.deliver({ status: 2 });
  sim.advance(5000);
  assert.equal(cb.calls.length, 1);
  const stops = sim.actions().filter((a) => a.op === 'location-stop');
  assert.equal(stops.length, 1);
});

test('a request made from inside the callback is answered', () => {
  const inner = recorder();
  let innerStarted = false;
  const outer = recorder();
  const outerCallback = (result) => {
    outer(result);
    geo.getCurrentLocation(inner, 5);
    innerStarted = true;
  };
  geo.getCurrentLocation(outerCallback, 5);
  sim.location.deliver(fix(1, 1, 1));
  assert.ok(innerStarted);
  assert.equal(outer.calls.length, 1);
  assert.equal(inner.calls.length, 0);
  sim.runMainQueue();  // the finished delegate's release runs
  sim.location.deliver(fix(2, 2, 2));
  assert.deepEqual(inner.calls, [{ ok: true, lat: 2, lng: 2, accuracyM: 2, authorization: 'authorized' }]);
  const after = recorder();
  geo.getCurrentLocation(after, 5);  // not stuck "busy"
  assert.equal(after.calls.length, 0);
  sim.location.deliver(fix(3, 3, 3));
  assert.equal(after.calls[0].lat, 3);
});

test('a request made from inside a synchronous "denied" callback is answered too', () => {
  sim.configure({ location: { status: 2 } });
  const inner = recorder();
  geo.getCurrentLocation(() => geo.getCurrentLocation(inner, 5), 5);
  assert.deepEqual(inner.calls, [{ ok: false, authorization: 'denied', error: 'authorization_denied' }]);
});

test('each request ends with its manager stopped and released', () => {
  const cb = recorder();
  geo.getCurrentLocation(cb, 5);
  let live = sim.live();
  assert.equal(live.locationManager, 1);
  assert.equal(live.locationDelegate, 1);
  sim.location.deliver(fix(1, 1, 1));
  sim.runMainQueue();
  live = sim.live();
  assert.equal(live.locationManager, 0);
  assert.equal(live.locationDelegate, 0);
  assert.equal(live.delayedTasks, 0);
  const ops = sim.actions().map((a) => a.op);
  assert.deepEqual(ops.filter((op) => op.startsWith('location-') && op !== 'location-deliver'), [
    'location-manager', 'location-delegate', 'location-accuracy', 'location-start',
    'location-start', 'location-stop', 'location-manager-gone']);
  assert.equal(sim.actions().find((a) => a.op === 'location-accuracy').metres, 100);
});

test('a malformed location section from a test is refused with an Error, and the last good one stays', () => {
  sim.configure({ location: { status: 0, prompt: 'never' } });
  assert.throws(() => sim.configure({ location: { status: 2, promptDelayMs: 'soon' } }),
    (error) => error instanceof Error && /promptDelayMs/.test(error.message));
  assert.equal(sim.location.status(), 0);
  assert.throws(() => sim.location.deliver({ nothing: true }), TypeError);
  assert.throws(() => sim.location.script({}), TypeError);
});

test('a scripted world: fixes replayed from each start of updates', () => {
  sim.configure({ location: { status: 3, updates: [
    { afterMs: 100, ...fix(1, 1, -1) },
    { afterMs: 200, error: { code: 0, description: 'not yet' } },
    { afterMs: 300, ...fix(4, 5, 6) },
  ] } });
  for (let round = 0; round < 2; round++) {
    const cb = recorder();
    geo.getCurrentLocation(cb, 5);
    sim.advance(299);
    assert.equal(cb.calls.length, 0);
    sim.advance(1);
    assert.deepEqual(cb.calls, [{ ok: true, lat: 4, lng: 5, accuracyM: 6, authorization: 'authorized' }]);
  }
});

test('a refused section does not stay behind to fail later changes', () => {
  sim.configure({ location: { status: 1 } });
  assert.throws(() => sim.configure({ location: { status: 'no' } }), Error);
  sim.configure({ mainQueue: {} });  // an unrelated change re-reads every area
  assert.equal(sim.location.status(), 1);
});
