// Drives every export of lumenframe and geoquill with values whose read or
// conversion throws, one case at a time. For each case it prints a JSON line
// ["start", label] before the call and then {label, expected, outcome}; a
// case that ends the host is the last "start" line. Run in a child node by
// throwing_conversions.test.mjs.
import { glassWorld, hostWindow, lf } from '../../lumenframe/glass_fixtures.mjs';
import { loadAddon } from './harness.mjs';

const geo = loadAddon('geoquill');

const planted = new Error('planted by the sweep');

// "planted" (the sweep's own error reached the caller), "TypeError <message>",
// "returned", or "other <error>".
function outcome(call) {
  try {
    call();
    return 'returned';
  } catch (error) {
    if (error === planted) return 'planted';
    if (error instanceof TypeError) return `TypeError ${error.message}`;
    return `other ${String(error)}`;
  }
}

// Runs one case, then the same export with plain values, which must answer
// normally: nothing the case threw may stay pending.
function report(label, expected, call, plainCall) {
  console.log(JSON.stringify(['start', label]));
  const result = outcome(call);
  const after = outcome(plainCall);
  console.log(JSON.stringify({
    label, expected: expected.source, outcome: after === 'returned' ? result : `${result}; then ${after}`,
  }));
}

const PLANTED = /^planted$/;
const RETURNED = /^returned$/;

// A proxy of `target` whose presence test and read of `key` throw.
function trapOn(target, key) {
  const fail = (k) => { if (k === key) throw planted; };
  return new Proxy(target, {
    has(t, k) { fail(k); return Reflect.has(t, k); },
    get(t, k, receiver) { fail(k); return Reflect.get(t, k, receiver); },
  });
}

// A proxy every trap of which throws (but a call: a function proxy may be
// stored as a callback and called later).
function throwingProxy(target) {
  const traps = {};
  for (const trap of ['get', 'has', 'set', 'ownKeys', 'getOwnPropertyDescriptor', 'defineProperty',
    'deleteProperty', 'getPrototypeOf', 'setPrototypeOf', 'isExtensible', 'preventExtensions']) {
    traps[trap] = () => { throw planted; };
  }
  return new Proxy(target, traps);
}

// Values whose ToNumber throws: [what, make, what the caller gets when the
// value is converted, what it gets when the value is an options argument].
const NOT_OPTIONS = /^(returned|TypeError Expected rect object or null)$/;
const throwingNumbers = [
  ['a BigInt', () => 10n, /^TypeError Cannot convert a BigInt value to a number$/, NOT_OPTIONS],
  ['a Symbol', () => Symbol('sweep'), /^TypeError Cannot convert a Symbol value to a number$/, NOT_OPTIONS],
  ['a throwing valueOf', () => ({ valueOf() { throw planted; } }), PLANTED, RETURNED],
  ['a throwing Symbol.toPrimitive', () => ({ [Symbol.toPrimitive]() { throw planted; } }), PLANTED, RETURNED],
  ['a toString that throws after valueOf', () => ({ valueOf: () => ({}), toString() { throw planted; } }),
    PLANTED, RETURNED],
  ['a proxy whose traps throw', () => throwingProxy({}), PLANTED, PLANTED],
];

// Every option field each export reads, as [key, kind, children]: "number" is
// converted with ToNumber, "boolean" with ToBoolean, "typed" is only tested
// for its type; an "object" or "array" holds the fields in `children`.
const BEZIER = ['bezier', 'array', [0, 1, 2, 3].map((i) => [i, 'number'])];
const numbers = (...keys) => keys.map((key) => [key, 'number']);
const optionReaders = {
  setNotchFileDropActivationRect: {
    plain: () => ({ left: 0, top: 0, right: 10, bottom: 10 }),
    fields: numbers('left', 'top', 'right', 'bottom'),
  },
  openFilePanel: {
    plain: () => ({ allowMultiple: true, extensions: ['png'] }),
    fields: [['allowMultiple', 'boolean'], ['extensions', 'array', [[0, 'typed']]]],
  },
  syncNotchLiquidGlass: {
    plain: () => ({
      visualWidth: 600, height: 40, active: true, layoutOnly: false, prepareOnly: false, transitionToken: 7,
      durationMs: 0, startGeometry: { visualWidth: 200, height: 30 }, bezier: [0.4, 0, 0.6, 1],
    }),
    fields: [...numbers('visualWidth', 'height'), ['active', 'boolean'], ['layoutOnly', 'boolean'],
      ['prepareOnly', 'boolean'], ['transitionToken', 'typed'], ['durationMs', 'typed'],
      ['startGeometry', 'object', [['visualWidth', 'typed'], ['height', 'typed']]], BEZIER],
  },
  syncSideNotchLiquidGlass: {
    plain: () => ({
      surfaceLeft: 10, surfaceTop: 20, surfaceWidth: 30, surfaceHeight: 40, shoulder: 6, cornerRadius: 12,
      active: true, clipContent: true, durationMs: 0, bezier: [0.4, 0, 0.6, 1],
    }),
    fields: [...numbers('surfaceLeft', 'surfaceTop', 'surfaceWidth', 'surfaceHeight', 'shoulder', 'cornerRadius'),
      ['active', 'boolean'], ['clipContent', 'boolean'], ...numbers('durationMs'), BEZIER],
  },
  syncNotificationMaterials: {
    plain: () => ({
      rects: [{ left: 20, top: 10, width: 300, height: 80, cornerRadius: 22, visibleBottomBand: 30 }],
      active: true, darkMode: false,
    }),
    fields: [['rects', 'array', [[0, 'object',
      numbers('left', 'top', 'width', 'height', 'cornerRadius', 'visibleBottomBand')]]],
    ['active', 'boolean'], ['darkMode', 'boolean']],
  },
};

// The plain options with the holder of the path's last key changed by
// `change(holder, key)`, which returns the holder to put in its place.
function changedAt(plain, path, change) {
  const root = { value: plain() };
  let holder = root;
  let key = 'value';
  const steps = [];
  for (const step of path) {
    steps.push([holder, key]);
    holder = holder[key];
    key = step;
  }
  const [parent, parentKey] = steps[steps.length - 1];
  parent[parentKey] = change(holder, key);
  return root.value;
}

// Every field of one export: its read throws (a getter; a trap of a proxy
// around its holder, unless the holder is an array, which a proxy is not),
// and each value whose conversion throws (only numbers are converted; the
// fields of an object field are read from it).
function sweepFields(name) {
  const { plain, fields } = optionReaders[name];
  const call = (options) => () => lf[name](options);
  const walk = (list, path, holderIsArray) => {
    for (const [key, kind, children] of list) {
      const fieldPath = [...path, key];
      const label = `${name} ${fieldPath.join('.')}`;
      const getter = changedAt(plain, fieldPath, (holder, k) => {
        Object.defineProperty(holder, k, { get() { throw planted; }, enumerable: true, configurable: true });
        return holder;
      });
      report(`${label}: a throwing getter`, PLANTED, call(getter), call(plain()));
      if (!holderIsArray) {
        const trapped = changedAt(plain, fieldPath, (holder, k) => trapOn(holder, k));
        report(`${label}: a trap of its holder`, PLANTED, call(trapped), call(plain()));
      }
      for (const [what, make, converted, asOptions] of throwingNumbers) {
        const options = changedAt(plain, fieldPath, (holder, k) => { holder[k] = make(); return holder; });
        const expected = { number: converted, object: asOptions }[kind] ?? RETURNED;
        report(`${label}: ${what}`, expected, call(options), call(plain()));
      }
      if (children) walk(children, fieldPath, kind === 'array');
    }
  };
  walk(fields, [], false);
}

// Every position of every export given a hostile value. `asOptions` is what
// the caller gets where the export reads the argument's fields; elsewhere
// only the fixed argument TypeErrors may come.
const NOT_READ = /^(returned|TypeError (Expected .*|Invalid arguments))$/;
const hostileArguments = [
  ...throwingNumbers.map(([what, make, , asOptions]) => [what, make, asOptions]),
  ['a function proxy whose traps throw', () => throwingProxy(function callback() {}), PLANTED],
  ['a revoked proxy', () => {
    const { proxy, revoke } = Proxy.revocable({}, {});
    revoke();
    return proxy;
  }, /^TypeError Cannot perform '(get|has)' on a proxy that has been revoked$/],
  ['an object whose every getter throws', () => {
    const object = {};
    const keys = new Set(Object.values(optionReaders).flatMap(({ plain }) => Object.keys(plain())));
    for (const key of keys) Object.defineProperty(object, key, { get() { throw planted; }, enumerable: true });
    return object;
  }, PLANTED],
];

export function sweep() {
  // Every surface installed and the plates bound, so every sync reads its options.
  glassWorld();
  const [top, side, plates, drop] = [hostWindow(), hostWindow(), hostWindow(), hostWindow()];
  const noop = () => {};
  const install = () => [
    lf.installNotchLiquidGlass(top.handle), lf.installSideNotchLiquidGlass(side.handle),
    lf.installNotificationMaterials(plates.handle), lf.installNotchFileDropTarget(drop.handle, noop),
  ];
  console.log(JSON.stringify(['installed', install()]));

  for (const name of Object.keys(optionReaders)) sweepFields(name);

  const plainArguments = {
    setWindowCornerRadius: [top.handle, 8],
    getWindowCornerRadius: [top.handle],
    setWindowExcludedFromWindowsMenu: [top.handle, true],
    setWindowKeyboardFocus: [top.handle, false],
    installNotchFileDropTarget: [drop.handle, noop],
    installNotchLiquidGlass: [top.handle],
    armPreparedNotchLiquidGlass: [7],
    installSideNotchLiquidGlass: [side.handle],
    installNotificationMaterials: [plates.handle],
    performHapticFeedback: ['alignment'],
  };
  for (const [name, { plain }] of Object.entries(optionReaders)) plainArguments[name] = [plain()];
  const exported = [...Object.entries(lf).map(([name, fn]) => [`lumenframe.${name}`, name, fn]),
    ['geoquill.getCurrentLocation', null, geo.getCurrentLocation]];
  for (const [label, name, fn] of exported) {
    const args = name === null ? [noop, 5] : (plainArguments[name] ?? []);
    for (let position = 0; position < Math.max(2, args.length); ++position) {
      for (const [what, make, asOptions] of hostileArguments) {
        const given = Array.from({ length: Math.max(args.length, position + 1) }, (_, i) => args[i]);
        given[position] = make();
        const expected = position === 0 && name in optionReaders ? asOptions : NOT_READ;
        report(`${label} argument ${position}: ${what}`, expected, () => fn(...given), () => fn(...args));
        if (name?.startsWith('uninstall')) install();  // the later cases need the surfaces
      }
    }
  }
  console.log(JSON.stringify(['done']));
}
