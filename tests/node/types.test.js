'use strict';
// index.d.ts must describe the exports well enough for a consumer to type-check.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { addon } = require('./helpers.js');

const repo = path.join(__dirname, '..', '..');

test('a typed consumer compiles against index.d.ts', () => {
  const tsc = path.join(repo, 'node_modules', 'typescript', 'bin', 'tsc');
  const r = spawnSync(process.execPath, [tsc, '-p', path.join(repo, 'tests', 'types', 'tsconfig.json')], { encoding: 'utf8' });
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
});

test('index.d.ts declares every export, in table order', () => {
  const text = require('node:fs').readFileSync(path.join(repo, 'index.d.ts'), 'utf8');
  const declared = [...text.matchAll(/^export function (\w+)\(/gm)].map((m) => m[1]);
  assert.deepStrictEqual(declared, Object.keys(addon));
});
