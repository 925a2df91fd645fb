// The addon frame as a careless host uses it: late calls at exit, callbacks
// that ask again at once, no test-support addon, workers, and a polluted
// Object.prototype. Each case runs in a child node, since the host itself is
// what must survive.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { addonPath, runNode } from './test_support/harness.mjs';

// A child that hangs is killed after this long; a passing one takes well
// under a second.
const timeoutMs = 20_000;

// A world file with the given sections, for children without the test-support
// addon; null is the built-in sample world (a fix at once).
function withWorld(sections, body) {
  if (sections === null) return body({ KESTRUNE_SIM_WORLD: '' });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'addon-frame-'));
  try {
    const world = path.join(dir, 'world.json');
    fs.writeFileSync(world, JSON.stringify(sections));
    return body({ KESTRUNE_SIM_WORLD: world });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

function assertSurvived(child, label) {
  assert.equal(child.signal, null, `${label}: killed by ${child.signal}\n${child.stderr}`);
  assert.doesNotMatch(child.stderr, /FATAL ERROR|AddressSanitizer/, label);
  assert.equal(child.status, 0, `${label}\n${child.stderr}`);
}

const neverAnswered = { location: { status: 0, prompt: 'never' } };

test('work that reaches the main queue once the host exits is dropped, without calling JavaScript', () => {
  const late = `let exited = false; const late = () => { if (exited) console.log('late'); };`;
  const cases = [
    ['a request made in an exit handler', `${late}
      process.on('exit', () => { exited = true; geo.getCurrentLocation(late, 0); });`],
    ['a request made in an exit handler while one is pending (a "busy" answer)', `${late}
      setTimeout(() => geo.getCurrentLocation(late, 3600), 5);
      process.on('exit', () => { exited = true; geo.getCurrentLocation(late, 0); });
      setTimeout(() => process.exit(0), 10);`],
    ['a request made in an exit handler, with the addon\'s own exit listener taken away', `${late}
      process.removeAllListeners('exit');
      process.on('exit', () => { exited = true; geo.getCurrentLocation(late, 0); });`],
  ];
  // Answered by a fix at once (the sample world), and only by the time-out.
  for (const world of [null, neverAnswered]) {
    withWorld(world, (env) => {
      for (const [label, source] of cases) {
        const child = runNode(source, { addons: { geo: 'geoquill' }, env, timeoutMs });
        assertSurvived(child, label);
        assert.equal(child.stdout, '', label);
      }
    });
  }
});

test("a stray 'exit' event, with the process not exiting, ends nothing", () => {
  // A test hook or a library's flush helper emits 'exit' by hand; the host
  // goes on. The pending request is answered once, the next ones too, drop
  // reports still arrive, and the process then ends by itself. At the real
  // exit, a request made from an exit handler is dropped as before.
  const child = runNode(`
    const log = (...words) => console.log(words.join(' '));
    geo.getCurrentLocation((r) => {
      log('pending', r.ok);
      geo.getCurrentLocation((again) => log('later', again.ok));
    }, 5);
    process.exitCode = 0;  // else node's own listener for an ES module main sets 13
    process.emit('exit', 0);
    geo.getCurrentLocation((r) => log('while pending', r.authorization, r.error), 5);
    const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200] });
    lf.installNotchFileDropTarget(host.handle, (report) => log('drop', report.type, report.filePaths));
    sim.appkit.drag.begin({ files: ['/a.txt'] });
    sim.appkit.drag.move(300, 900);
    sim.appkit.drag.release('view');
    process.on('exit', () => {
      if (process._exiting) geo.getCurrentLocation(() => log('answered after the real exit'), 0);
    });`,
  { addons: { geo: 'geoquill', lf: 'lumenframe', sim: 'kestrune_sim' }, timeoutMs });
  assertSurvived(child, 'stray exit');
  assert.equal(child.stdout, [
    'while pending busy request_in_flight', 'drop entered /a.txt', 'drop dropped /a.txt', 'drop exited ',
    'pending true', 'later true', '',
  ].join('\n'));
});

test("a host that runs the exit sequence and goes on: nothing is answered, and nothing holds the process", () => {
  // The instance ends at that 'exit', so no callback runs from then on: the
  // pending request, one made at once ("busy" while that one pends) and one
  // made later are all dropped. Their holds on the loop go with them, and the
  // process ends by itself once the host's own work is done.
  const requests = `
    const log = (...words) => console.log(words.join(' '));
    const answered = (which) => (r) => log(which, 'answered', r.ok, r.error);
    geo.getCurrentLocation(answered('pending'), 0.05);`;
  const after = `
    geo.getCurrentLocation(answered('at once'), 0.05);
    setTimeout(() => {
      geo.getCurrentLocation(answered('later'), 0.05);
      setTimeout(() => log('host timer'), 100);
    }, 20);`;
  const hosts = [
    ['process.reallyExit stubbed', `
      process.reallyExit = (code) => log('reallyExit', code);
      process.exit(0);`, 'reallyExit 0\n'],
    ["'exit' emitted with process._exiting set, then reset", `
      process.exitCode = 0;  // else node's own listener for an ES module main sets 13
      process._exiting = true;
      process.emit('exit', 0);
      process._exiting = false;`, ''],
  ];
  for (const world of [null, neverAnswered]) {
    withWorld(world, (env) => {
      for (const [label, exitSequence, said] of hosts) {
        const child = runNode(`${requests}${exitSequence}${after}`,
          { addons: { geo: 'geoquill', lf: 'lumenframe' }, env, timeoutMs });
        assertSurvived(child, label);
        assert.equal(child.stdout, `${said}host timer\n`, label);
      }
    });
  }
});

test('a process._exiting getter that throws reads as "not exiting" and leaves the exit status alone', () => {
  // node reads the flag itself only in process.exit(), so the loop runs dry
  // here; the addon's 'exit' listener reads it at that end.
  const script = `
    Object.defineProperty(process, '_exiting', {
      configurable: true,
      get() { throw new Error('no _exiting here'); },
      set(value) {},
    });
    for (const name of names) require(dir + '/' + name + '.node');
    setTimeout(() => console.log('ran'), 1);`;
  const dir = JSON.stringify(path.dirname(addonPath('geoquill')));
  for (const names of [[], ['lumenframe'], ['geoquill'], ['kestrune_sim'], ['kestrune_sim', 'geoquill', 'lumenframe']]) {
    const label = names.join(', ') || 'no addon';
    const child = runNode(`const dir = ${dir}, names = ${JSON.stringify(names)};${script}`, { timeoutMs });
    assertSurvived(child, label);
    assert.equal(child.stderr, '', label);
    assert.equal(child.stdout, 'ran\n', label);
  }
});

test('a globalThis.process getter that throws, defined before or after the load, leaves the exit alone', () => {
  // The host keeps its own reference to process and hides the global one
  // (a sandbox, a bundler's shim). The addon's 'exit' listener must neither
  // throw out of the exit nor miss it: a request made from an exit handler
  // is never answered, and a stray 'exit' still ends nothing.
  const hide = `Object.defineProperty(globalThis, 'process', {
      configurable: true,
      get() { throw new Error('no process here'); },
    });`;
  const script = (names, when) => `
    const host = process;
    ${when === 'before' ? hide : ''}
    const loaded = names.map((name) => require(dir + '/' + name + '.node'));
    ${when === 'after' ? hide : ''}
    const geo = loaded.find((module) => module.getCurrentLocation);
    const log = (...words) => host.stdout.write(words.join(' ') + '\\n');
    if (geo) {
      geo.getCurrentLocation((r) => log('answered', r.ok), 5);
      host.exitCode = 0;  // else node's own listener for an ES module main sets 13
      host.emit('exit', 0);
      geo.getCurrentLocation((r) => log('while pending', r.error), 5);
      host.on('exit', () => geo.getCurrentLocation(() => log('answered after the exit'), 0));
    } else {
      setTimeout(() => log('ran'), 1);
    }`;
  const dir = JSON.stringify(path.dirname(addonPath('geoquill')));
  const loads = [[], ['lumenframe'], ['geoquill'], ['kestrune_sim', 'geoquill', 'lumenframe']];
  for (const when of ['before', 'after']) {
    for (const names of loads) {
      const label = `${names.join(', ') || 'no addon'}, the getter ${when} the load`;
      const child = runNode(`const dir = ${dir}, names = ${JSON.stringify(names)};${script(names, when)}`,
        { timeoutMs });
      assertSurvived(child, label);
      assert.equal(child.stderr, '', label);
      const geo = names.includes('geoquill');
      assert.equal(child.stdout,
        geo ? 'while pending request_in_flight\nanswered true\n' : 'ran\n', label);
    }
  }
});

test("a host that tampers with process or the list of exit enders: every instance still ends at its exit, whose status stays the host's", () => {
  // The list is reachable through its registered symbol. Whatever the host
  // hides or puts there (before the second copy of the addon adds its ender
  // after it), every copy's ender runs at the exit, and nothing leaves the
  // listener. A denied request is answered at once until the instance ends,
  // so after the exit of a host that goes on (its process.reallyExit
  // stubbed), no copy answers one.
  const hide = `Object.defineProperty(globalThis, 'process', {
    configurable: true, get() { throw new Error('no process here'); } });`;
  const tamperings = [
    ['globalThis.process hidden by a getter that throws', '', hide],
    ['an element whose getter throws', `Object.defineProperty(list, list.length, { get() { throw new Error('no'); } });`, ''],
    ['an element that is not a function', `list.push(42);`, ''],
    ['an element that throws when called', `list.push(() => { throw new Error('no'); });`, ''],
  ];
  withWorld({ location: { status: 2 } }, (env) => {
    for (const [label, beforeLoad, afterLoad] of tamperings) {
      const child = runNode(`
        const host = process;
        const list = host[Symbol.for('kestrune.addon.exitEnders')];
        const copy = { exports: {} };
        ${beforeLoad}
        host.dlopen(copy, ${JSON.stringify(addonPath('geoquill'))});
        ${afterLoad}
        const geos = [first, copy.exports];
        const ask = (when) => geos.forEach((geo, i) => geo.getCurrentLocation((r) => console.log(when, i, r.error)));
        ask('before');
        host.reallyExit = (code) => console.log('reallyExit', code);
        host.exit(0);
        ask('after');`,
      { addons: { first: 'geoquill' }, env, timeoutMs });
      assertSurvived(child, label);
      assert.equal(child.stderr, '', label);
      assert.equal(child.stdout,
        'before 0 authorization_denied\nbefore 1 authorization_denied\nreallyExit 0\n', label);
    }
  });
});

test("one 'exit' listener serves every load of every addon, failed loads too", () => {
  // Each load is a fresh module object; a malformed location section makes
  // every load of geoquill fail (after it has started), lumenframe's succeed.
  const loads = `
    const load = (name) => {
      const module = { exports: {} };
      try { process.dlopen(module, ${JSON.stringify(addonPath('lumenframe'))}.replace('lumenframe', name)); }
      catch (error) { return error; }
      return module.exports;
    };
    const before = process.listenerCount('exit');
    const copies = [];
    for (let i = 0; i < 12; ++i) copies.push(load('geoquill'), load('lumenframe'));
    console.log('listeners added', process.listenerCount('exit') - before);`;
  const cases = [
    ['failed loads', { location: { status: 'x' } }, `${loads}
      console.log('failed', copies.filter((copy) => copy instanceof Error).length);`,
    'listeners added 1\nfailed 12\n'],
    // Every copy answers a denied request at once, until the real exit ends
    // them all: a request from an exit handler is then never answered.
    ['an exit handler after many loads', { location: { status: 2 } }, `${loads}
      const geos = copies.filter((copy) => copy.getCurrentLocation);
      let answers = 0;
      for (const geo of geos) geo.getCurrentLocation(() => ++answers);
      console.log('answered before the exit', answers);
      process.on('exit', () => { for (const geo of geos) geo.getCurrentLocation(() => console.log('late')); });`,
    'listeners added 1\nanswered before the exit 12\n'],
  ];
  for (const [label, world, source, expected] of cases) {
    withWorld(world, (env) => {
      const child = runNode(source, { env, timeoutMs });
      assertSurvived(child, label);
      assert.doesNotMatch(child.stderr, /MaxListenersExceededWarning/, label);
      assert.equal(child.stdout, expected, label);
    });
  }
});

// A worker that loads the addon and, where it can, keeps it busy; the main
// thread ends it and then uses its own copy.
const workerCases = [
  ['geoquill', `
    const geo = require(${JSON.stringify(addonPath('geoquill'))});
    const poll = () => geo.getCurrentLocation(() => poll(), 10);
    poll();
    geo.getCurrentLocation(() => {}, 3600);`,
  `geo.getCurrentLocation((r) => console.log('main', r.ok, r.lat), 5);`],
  ['lumenframe', `
    const lf = require(${JSON.stringify(addonPath('lumenframe'))});
    lf.installNotchFileDropTarget(Buffer.alloc(8), () => {});
    lf.uninstallNotchFileDropTarget();`,
  `const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200] });
   console.log('main', lf.installNotchFileDropTarget(host.handle, () => {}),
               lf.uninstallNotchFileDropTarget());`],
];

test('only the main thread may load an addon; a refused or terminated worker leaves the main copy working', () => {
  for (const [name, workerBody, mainUse] of workerCases) {
    for (const order of ['main first', 'worker first']) {
      const source = `
        import { Worker } from 'node:worker_threads';
        let geo, lf, sim;
        const load = () => {
          sim = require(${JSON.stringify(addonPath('kestrune_sim'))});
          geo = require(${JSON.stringify(addonPath('geoquill'))});
          lf = require(${JSON.stringify(addonPath('lumenframe'))});
        };
        if (${order === 'main first'}) load();
        const worker = new Worker(\`
          const { parentPort } = require('node:worker_threads');
          try {
            ${workerBody.replaceAll('`', '\\`').replaceAll('${', '\\${')}
            parentPort.postMessage('loaded');
          } catch (error) {
            parentPort.postMessage(error.constructor.name + ': ' + error.message);
          }\`, { eval: true, execArgv: [] });
        worker.on('error', (error) => console.log('worker error', error.message));
        worker.once('message', async (message) => {
          console.log(message);
          await new Promise((resolve) => setTimeout(resolve, 20));
          await worker.terminate();
          if (!geo) load();
          ${mainUse}
        });`;
      const child = runNode(source, { timeoutMs });
      const label = `${name}, ${order}`;
      assertSurvived(child, label);
      const lines = child.stdout.split('\n');
      assert.match(lines[0], new RegExp(`^Error: ${name} runs only on the main thread`), label);
      assert.match(lines[1], /^main true /, label);
    }
  }
});

test('work posted while the queue drains waits for a later turn: host timers keep firing', () => {
  const cases = [
    ['a callback that asks for the next fix at once', null, 10],
    ['a retry after a zero time-out', neverAnswered, 0],
  ];
  for (const [label, world, timeout] of cases) {
    withWorld(world, (env) => {
      const child = runNode(`
        let stop = false, answers = 0;
        const poll = () => geo.getCurrentLocation(() => { ++answers; if (!stop) poll(); }, ${timeout});
        const tick = () => {
          if (answers < 3) return setTimeout(tick, 1);
          stop = true;
          console.log('a timer fired between answers');
        };
        setTimeout(tick, 1);
        poll();`,
      { addons: { geo: 'geoquill' }, env, timeoutMs });
      assertSurvived(child, label);
      assert.equal(child.stdout, 'a timer fired between answers\n', label);
    });
  }
});

test('without the test-support addon, delayed work runs on real time', () => {
  withWorld(neverAnswered, (env) => {
    const child = runNode(`
      const started = Date.now();
      geo.getCurrentLocation((r) => {
        console.log(r.error, r.authorization, Date.now() - started >= 49);
      }, 0.05);`,
    { addons: { geo: 'geoquill' }, env, timeoutMs });
    assertSurvived(child, 'time-out');
    assert.equal(child.stdout, 'timeout notDetermined true\n');
  });
});

test('the test-support addon selects the virtual clock', () => {
  withWorld(neverAnswered, (env) => {
    const child = runNode(`
      let answered = false;
      geo.getCurrentLocation(() => { answered = true; }, 0.05);
      setTimeout(() => {
        console.log('after 100 ms', answered);
        sim.advance(50);
        console.log('after advance', answered);
      }, 100);`,
    { addons: { geo: 'geoquill', sim: 'kestrune_sim' }, env, timeoutMs });
    assertSurvived(child, 'virtual clock');
    assert.equal(child.stdout, 'after 100 ms false\nafter advance true\n');
  });
});

// Accessors on Object.prototype that swallow or throw for every name a
// report has: the report's own data properties must not go through them.
// (Array elements too, so the child collects its answers in a string and
// takes the traps away before it prints.)
const prototypeTraps = `
  const trapped = ['ok', 'lat', 'lng', 'accuracyM', 'authorization', 'error', 'type', 'filePaths', '0', '1'];
  for (const name of trapped) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      get() { return 'from prototype'; },
      set(value) { if (name === 'ok' || name === 'type') throw new Error('trap ' + name); },
    });
  }
  const own = (object) => Object.entries(Object.getOwnPropertyDescriptors(object)).map(([key, d]) =>
    [key, d.value, d.writable && d.enumerable && d.configurable]);`;

test('report objects get their own data properties in order, whatever Object.prototype holds', () => {
  const child = runNode(`
    ${prototypeTraps}
    let answers = '';
    const answer = (value) => { answers += JSON.stringify(own(value)) + '\\n'; };
    geo.getCurrentLocation(answer, 5);
    sim.runMainQueue();
    sim.configure({ location: { status: 2 } });
    geo.getCurrentLocation(answer, 5);
    const host = sim.appkit.createHostWindow({ frame: [0, 800, 600, 200] });
    lf.installNotchFileDropTarget(host.handle, (report) => {
      answer(report);
      answer(report.filePaths);
    });
    sim.appkit.drag.begin({ files: ['/a.txt', '/b.png'] });
    sim.appkit.drag.move(300, 900);
    sim.appkit.drag.release('view');
    for (const name of trapped) delete Object.prototype[name];
    console.log(answers);`,
  { addons: { geo: 'geoquill', lf: 'lumenframe', sim: 'kestrune_sim' }, timeoutMs });
  assertSurvived(child, 'prototype traps');
  const paths = JSON.stringify([['0', '/a.txt', true], ['1', '/b.png', true], ['length', 2, false]]);
  assert.deepEqual(child.stdout.trim().split('\n'), [
    JSON.stringify([['ok', true, true], ['lat', 52.52, true], ['lng', 13.405, true],
      ['accuracyM', 65, true], ['authorization', 'authorized', true]]),
    JSON.stringify([['ok', false, true], ['authorization', 'denied', true],
      ['error', 'authorization_denied', true]]),
    JSON.stringify([['type', 'entered', true], ['filePaths', ['/a.txt', '/b.png'], true]]),
    paths,
    JSON.stringify([['type', 'dropped', true], ['filePaths', ['/a.txt', '/b.png'], true]]),
    paths,
    JSON.stringify([['type', 'exited', true], ['filePaths', [], true]]),
    JSON.stringify([['length', 0, false]]),
  ]);
});
