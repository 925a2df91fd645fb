// Haptic feedback, the global-shortcut activity and deep links.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { loadAddon, runNode } from '../addon/test_support/harness.mjs';

const sim = loadAddon('kestrune_sim');
const lf = loadAddon('lumenframe');

const ops = (name) => sim.actions().filter((a) => a.op === name);
const GLOBAL_SHORTCUT = { options: 0xefffff, reason: 'Kestrune global shortcut monitoring' };
const DEEP_LINK = { options: 0xffffff, reason: 'kestrune:// deep link handling' };
const activities = () => sim.appkit.application().activities.map(({ options, reason }) => ({ options, reason }));

test('haptic pattern names are exact; everything else is the generic pattern', () => {
  sim.reset();
  const cases = [
    [['alignment'], 1], [['levelChange'], 2], [['LevelChange'], 0], [['levelchange'], 0], [['alignment '], 0],
    [[2], 0], [[], 0], [[undefined], 0], [[{ toString: () => 'alignment' }], 0], [['generic'], 0],
  ];
  for (const [args, pattern] of cases) {
    sim.reset();
    assert.equal(lf.performHapticFeedback(...args), true, JSON.stringify(args));
    assert.deepEqual(ops('haptic.perform').map((a) => [a.pattern, a.performanceTime]), [[pattern, 1]], JSON.stringify(args));
  }
});

test('no haptic performer, or one that raises, gives false', () => {
  sim.configure({ appkit: { haptics: { performer: false } } });
  assert.equal(lf.performHapticFeedback('alignment'), false);
  sim.configure({ appkit: { haptics: { performer: true } } });
  sim.failOn('HapticPerformer.perform', true);
  assert.equal(lf.performHapticFeedback(), false);
  sim.reset();
  assert.equal(lf.performHapticFeedback(), true);
});

test('the global-shortcut activity begins once and ends harmlessly', () => {
  sim.reset();
  assert.equal(lf.endGlobalShortcutActivity(), true, 'nothing running');
  assert.equal(lf.beginGlobalShortcutActivity(), true);
  assert.equal(lf.beginGlobalShortcutActivity(), true);
  assert.deepEqual(activities(), [GLOBAL_SHORTCUT]);
  assert.equal(ops('activity.begin').length, 1);
  assert.equal(lf.endGlobalShortcutActivity(), true);
  assert.equal(lf.endGlobalShortcutActivity(), true);
  assert.deepEqual(activities(), []);
  assert.equal(sim.live().activity ?? 0, 0);
});

test('an activity the system refuses is tried again by the next begin', () => {
  sim.configure({ appkit: { activities: { failBegin: [1] } } });
  assert.equal(lf.beginGlobalShortcutActivity(), false);
  assert.equal(lf.beginGlobalShortcutActivity(), true);
  assert.equal(lf.endGlobalShortcutActivity(), true);
  sim.configure({ appkit: { activities: { failBegin: false } } });
});

test('deep links queue up to the newest 64 and drain once', () => {
  sim.reset();
  assert.equal(lf.installGetURLHandler(), true);
  assert.deepEqual(lf.drainPendingURLs(), []);
  for (let i = 0; i < 70; i++) sim.appkit.getURL(`kestrune://open/${i}`);
  const drained = lf.drainPendingURLs();
  assert.equal(drained.length, 64);
  assert.deepEqual(drained, Array.from({ length: 64 }, (_, i) => `kestrune://open/${i + 6}`));
  assert.deepEqual(lf.drainPendingURLs(), []);
  sim.runMainQueue();
  assert.equal(sim.appkit.application().postedEvents >= 70, true);
  const posted = ops('app.postEvent');
  assert.deepEqual(posted[0], { ...posted[0], type: 15, atStart: false, location: [0, 0], modifierFlags: 0, timestamp: 0,
    windowNumber: 0, subtype: 0, data1: 0, data2: 0 });
  sim.advance(20000);
});

test('one deep-link activity per 20 seconds from its first link', () => {
  sim.reset();
  lf.installGetURLHandler();
  sim.advance(60000);
  const start = sim.now();
  sim.appkit.getURL('kestrune://a');
  sim.runMainQueue();
  assert.deepEqual(activities(), [DEEP_LINK]);
  sim.advance(15000);
  sim.appkit.getURL('kestrune://b');
  sim.runMainQueue();
  assert.equal(ops('activity.begin').length, 1, 'a second link neither restarts nor lengthens it');
  sim.advance(4999);
  assert.deepEqual(activities(), [DEEP_LINK]);
  sim.advance(1);
  assert.deepEqual(activities(), [], 'ended 20 s after the first link');
  assert.equal(sim.now() - start, 20000);
  sim.advance(5000);
  sim.appkit.getURL('kestrune://c');
  sim.runMainQueue();
  assert.deepEqual(activities(), [DEEP_LINK], 'a link at 25 s begins a new one');
  assert.equal(ops('activity.begin').length, 2);
  sim.advance(20000);
  assert.deepEqual(activities(), []);
  lf.drainPendingURLs();
});

test('events without a text parameter report their status and queue nothing', () => {
  sim.reset();
  lf.installGetURLHandler();
  assert.deepEqual(sim.appkit.getURL({ noParam: true }, 'raw'), { delivered: true, route: 'raw', status: -1701 });
  assert.deepEqual(sim.appkit.getURL({ url: 'kestrune://x', type: 'bin ' }, 'raw'), { delivered: true, route: 'raw', status: -1700 });
  assert.equal(sim.appkit.getURL({ noParam: true }).route, 'manager', "the manager's handler is the current one");
  assert.deepEqual(lf.drainPendingURLs(), []);
  assert.equal(sim.appkit.application().appleEvents.undisposedDescriptors, 0);
  assert.equal(sim.live().appleEventDescriptor ?? 0, 0);
});

test('raw events keep every byte; the manager stops at a zero and needs UTF-8', () => {
  sim.reset();
  lf.installGetURLHandler();
  const bytes = [...Buffer.from('kestrune://a')].concat([0, 0x62]);
  assert.equal(sim.appkit.getURL({ bytes }, 'raw').status, 0);
  sim.appkit.getURL({ bytes }, 'manager');
  sim.appkit.getURL({ bytes: [0x6b, 0xff, 0xfe] }, 'manager');
  sim.appkit.getURL({ bytes: [0x6b, 0xff, 0xfe] }, 'raw');
  assert.deepEqual(lf.drainPendingURLs(), ['kestrune://a\0b', 'kestrune://a', 'k\ufffd\ufffd']);
  assert.equal(sim.appkit.application().appleEvents.undisposedDescriptors, 0);
});

test('installing twice keeps one handler per event, the manager current', () => {
  sim.reset();
  assert.equal(lf.installGetURLHandler(), true);
  assert.equal(lf.installGetURLHandler(), true);
  const { handlers } = sim.appkit.application().appleEvents;
  assert.deepEqual(handlers, [{ eventClass: 'GURL', eventId: 'GURL', raw: true, manager: true, current: 'manager' }]);
  sim.appkit.getURL('kestrune://once');
  assert.deepEqual(lf.drainPendingURLs(), ['kestrune://once']);
});

test('a link over 64 KiB is refused; the queue keeps the others', () => {
  sim.reset();
  lf.installGetURLHandler();
  sim.appkit.getURL('kestrune://before');
  sim.appkit.getURL(`kestrune://big/${'x'.repeat(64 * 1024)}`);
  sim.appkit.getURL(`kestrune://fits/${'y'.repeat(64 * 1024 - 16)}`);
  const drained = lf.drainPendingURLs();
  assert.equal(drained.length, 2);
  assert.equal(drained[0], 'kestrune://before');
  assert.equal(drained[1].length, 64 * 1024);
});

test('diagnostics: exact lines, links without query or fragment, one line each', () => {
  const child = runNode(`
    sim.configure({ appkit: { application: { delegate: { class: 'ElectronAppDelegate', selectors: ['application:openURLs:'] } } } });
    console.log(lf.installGetURLHandler());
    sim.configure({ appkit: { appleEvents: { installStatus: -50 }, application: { delegate: null } } });
    console.log(lf.installGetURLHandler());
    sim.appkit.getURL('kestrune://auth/callback?code=SECRET#frag');
    sim.appkit.getURL('kestrune://x\\n[lumenframe] forged line');
    sim.appkit.getURL('kestrune://big/' + 'x'.repeat(70000), 'manager');
    lf.drainPendingURLs();
    lf.drainPendingURLs();
  `, { addons: { sim: 'kestrune_sim', lf: 'lumenframe' } });
  assert.equal(child.status, 0, child.stderr);
  assert.equal(child.stdout, 'true\nfalse\n');
  const lines = child.stderr.split('\n');
  assert.deepEqual(lines.slice(0, 4), [
    '[lumenframe] GURL handler installed (raw err=0); NSApp.delegate=ElectronAppDelegate respondsToOpenURLs=1',
    '[lumenframe] GURL handler installed (raw err=-50); NSApp.delegate=nil respondsToOpenURLs=0',
    '[lumenframe] kAEGetURL received: kestrune://auth/callback?[redacted]',
    '[lumenframe] kAEGetURL received: kestrune://x\\x0A[lumenframe] forged line',
  ]);
  assert.match(lines[4], /^\[lumenframe\] kAEGetURL received: kestrune:\/\/big\/x+\.\.\.$/);
  assert.ok(lines[4].length < 600);
  assert.equal(lines[5], '[lumenframe] kAEGetURL refused: 70015 bytes, over the 65536-byte limit');
  assert.equal(lines[6], '[lumenframe] drained 2 pending url(s)');
  assert.deepEqual(lines.slice(7), ['']);
  assert.ok(!child.stderr.includes('SECRET'));
});

test('a raise in the haptic lookup is contained; unguarded functions throw an Error, never crash', () => {
  sim.reset();
  sim.failOn('Haptics.defaultPerformer', true);
  assert.equal(lf.performHapticFeedback('alignment'), false);
  sim.failOn('ProcessActivities.begin', true);
  assert.throws(() => lf.beginGlobalShortcutActivity(), /simulated|NSInternalInconsistencyException/);
  sim.reset();
  assert.equal(lf.beginGlobalShortcutActivity(), true);
  assert.equal(lf.endGlobalShortcutActivity(), true);
});
