// Every allocation our code makes while a location request starts (the
// stand-in's manager, the scripted fixes and the request's time-out go on the
// main queue), failed in turn, and the clock then moved on so that the queue
// fires what it holds, and a fix delivered to every manager: the host gets an
// Error or an answer, never a crash, and its next request is answered.
// The sweep runs in a child node with the failing allocator preloaded
// (test_support/preload/failing_new.cc), counting the allocations of the
// stand-in and of both addons; every round loads a fresh copy of geoquill, so
// the state an earlier failure left in one copy cannot hide a later one.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';

import { addonPath, runNode } from './test_support/harness.mjs';

const failingNew = {
  LD_PRELOAD: [path.join(process.env.KESTRUNE_ADDON_DIR ?? '', 'libkestrune_failing_new.so'),
    process.env.LD_PRELOAD].filter(Boolean).join(':'),
  // The preload comes ahead of the sanitizer's runtime, which would refuse that.
  ASAN_OPTIONS: [process.env.ASAN_OPTIONS, 'verify_asan_link_order=0'].filter(Boolean).join(':'),
  KESTRUNE_FAIL_NEW_IN: 'libkestrune_platform_addon.so:lumenframe.node:geoquill.node',
};

// Round n fails the n-th allocation of the request, then lets the clock run;
// the sweep ends with the first round that made fewer than n allocations
// (nothing failed). Each round is announced before it runs, so that the
// parent can go on after a round that ended the child.
const sweep = (from) => `
  const load = () => {
    const module = { exports: {} };
    process.dlopen(module, ${JSON.stringify(addonPath('geoquill'))});
    return module.exports;
  };
  const say = (...words) => console.log(words.join(' '));
  process.on('uncaughtException', (error) => say('outcome uncaught', error.message));
  sim.configure({ location: { status: 3, initialCallback: true } });
  sim.location.script([{ afterMs: 50, locations: [{ lat: 1, lng: 2, accuracy: 30 }] }]);
  for (let n = ${from}; ; ++n) {
    const geo = load();
    say('round', n);
    sim.failNthAllocation(n);
    try {
      geo.getCurrentLocation((r) => say('outcome answered', r.ok ? 'ok' : r.error), 5);
    } catch (error) {
      say('outcome threw', error.message);
    }
    const counted = sim.failNthAllocation(0);
    sim.advance(10_000);
    // A fix for every manager of the stand-in that is updating: it goes
    // through the stand-in's list of managers, failed ones included.
    sim.location.deliver({ locations: [{ lat: 3, lng: 4, accuracy: 30 }] });
    // The copy is still of use: its next request is answered.
    geo.getCurrentLocation((r) => say('next', r.ok ? 'ok' : r.error), 5);
    sim.advance(10_000);
    if (counted < n) break;
  }
  say('live', JSON.stringify(sim.live()));`;

// Memory running out may end the host with a message where a destructor of
// the JSON library needs memory (it cannot throw): the sweep then goes on in
// a new child from the next round.
const outOfMemory = /^terminate called after throwing an instance of 'std::bad_alloc'\n  what\(\):  std::bad_alloc\n$/;

test('an allocation that fails while a request schedules work on the main queue never crashes the host', () => {
  const ended = [], outcomes = {}, unanswered = [];
  let rounds = 0, live = null;
  for (let from = 1; !live;) {
    const child = runNode(sweep(from), {
      addons: { sim: 'kestrune_sim' }, env: failingNew, timeoutMs: 60_000,
    });
    for (const line of child.stdout.split('\n')) {
      const [word, ...rest] = line.split(' ');
      if (word === 'round') rounds = Number(rest[0]);
      if (word === 'outcome') outcomes[rest.join(' ')] = (outcomes[rest.join(' ')] ?? 0) + 1;
      if (word === 'next' && rest[0] !== 'ok') unanswered.push(`round ${rounds}: ${rest.join(' ')}`);
      if (word === 'live') live = JSON.parse(rest.join(' '));
    }
    if (!live && child.signal === 'SIGABRT' && outOfMemory.test(child.stderr)) {
      assert.ok(rounds >= from, `ended before round ${from}\n${child.stderr}`);
      ended.push(rounds);
      from = rounds + 1;
      continue;
    }
    assert.equal(child.signal, null, `killed by ${child.signal} in round ${rounds}\n${child.stderr}`);
    assert.equal(child.stderr, '', `round ${rounds}`);
    assert.equal(child.status, 0);
    assert.ok(live, child.stdout);
  }
  // The sweep went through the whole start, the scheduling included: most
  // failures reach the host as Errors from the call, or as its answer.
  assert.ok(rounds > 50, `${rounds} rounds`);
  assert.ok(ended.length < rounds / 4, `ended in rounds ${ended}`);
  assert.ok(outcomes['threw kestrune addon: std::bad_alloc'] > rounds / 4, JSON.stringify(outcomes));
  assert.deepEqual(unanswered, []);
  // Nothing is left on the queue: every entry fired or went with its owner.
  assert.equal(live.delayedTasks, 0);
  assert.equal(live.repeatingTasks, 0);
});
