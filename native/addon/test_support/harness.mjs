// Loading the built addons in tests, and running child node processes where
// process-level behaviour (exit, uncaught exceptions) is the point.
import { spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import path from 'node:path';

const require = createRequire(import.meta.url);

export function addonPath(name) {
  const dir = process.env.KESTRUNE_ADDON_DIR;
  if (!dir) throw new Error('KESTRUNE_ADDON_DIR is not set (run the tests through ctest)');
  return path.join(dir, `${name}.node`);
}

// The module, loaded once per test file (each file is its own process).
export function loadAddon(name) {
  return require(addonPath(name));
}

// Runs `source` as an ES module in a fresh node; `addons` maps variable names
// to addon names, loaded before the source runs. A child still running after
// `timeoutMs` is killed (its `signal` then says so).
export function runNode(source, { addons = {}, env = {}, timeoutMs } = {}) {
  const prelude = Object.entries(addons)
    .map(([variable, name]) => `const ${variable} = require(${JSON.stringify(addonPath(name))});`)
    .join('\n');
  const script = `import { createRequire } from 'node:module';\n` +
    `const require = createRequire(import.meta.url);\n${prelude}\n${source}`;
  const result = spawnSync(process.execPath, ['--input-type=module', '-e', script], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: timeoutMs,
  });
  return { status: result.status, signal: result.signal, stdout: result.stdout, stderr: result.stderr };
}
