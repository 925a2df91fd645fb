// Shared set-up of the glass-surface tests: a system with the glass class, a
// host window, and readers of the view tree the stand-in describes.
import { loadAddon } from '../addon/test_support/harness.mjs';

export const lf = loadAddon('lumenframe');
export const sim = loadAddon('kestrune_sim');

export const GLASS_SELECTORS = {
  '_setPath:': true,
  'set_variant:': true,
  'set_contentLensing:': true,
  'setTintColor:': true,
  contentView: true,
};
export const GLASS_KEYS = {
  style: 'ok',
  tintColor: 'ok',
  _contentLensing: 'ok',
  contentLensing: 'ok',
  cornerRadius: 'ok',
  effectIsInteractive: 'ok',
};

// A world on `osVersion` whose glass class answers `selectors` and takes
// `keys` (each merged over the defaults); `appkit` adds further keys.
export function glassWorld({ osVersion = '26.0', selectors = {}, keys = {}, appkit = {}, glass = true } = {}) {
  sim.reset();
  sim.failOn('*', false);
  const classes = glass
    ? [{
      name: 'NSGlassEffectView', superclass: 'NSView', kind: 'view',
      selectors: { ...GLASS_SELECTORS, ...selectors }, keys: { ...GLASS_KEYS, ...keys },
    }]
    : [];
  sim.configure({ system: { osVersion }, appkit: { classes, ...appkit } });
}

// A host window at the top of an 800-point-wide screen, with a content view
// holding two subviews.
export function hostWindow({ frame = [356, 922, 800, 60], subviews = 2 } = {}) {
  const content = { class: 'NSView', wantsLayer: true, subviews: Array.from({ length: subviews }, () => ({ class: 'NSView' })) };
  return sim.appkit.createHostWindow({ frame, class: 'NSWindow', visible: true, contentView: content });
}

export function tree(window) {
  return sim.surfaces.tree(window.id);
}

// The window's content view as described.
export function contentOf(described) {
  const frameView = described.frameView;
  return frameView.subviews[frameView.subviews.length - 1] ?? null;
}

export function findNode(node, predicate) {
  if (!node || typeof node !== 'object') return null;
  if (predicate(node)) return node;
  for (const value of Object.values(node)) {
    const list = Array.isArray(value) ? value : [value];
    for (const child of list) {
      const found = findNode(child, predicate);
      if (found) return found;
    }
  }
  return null;
}

export function byClass(node, name) {
  return findNode(node, (n) => n.class === name && 'subviews' in n);
}

export function counters() {
  return sim.surfaces.counters();
}

export function live() {
  return sim.live();
}
