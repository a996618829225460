#!/usr/bin/env node
// The snapshotPythonSources export (walk, fingerprints and the JavaScript result object)
// against `find ROOT -name '*.py' -printf '%s %T@\n' | sort` over the same trees, in the same
// run. Trees: the pyenv Python 3.13 standard library and the 50,000-file tree that
// build/snapshot_bench generates under /tmp/ormsight-snapshot-bench (run that first).
// Usage: node bench/snapshot_bench.js [ROOT...]   (ORMSIGHT_BUILD_DIR selects the build)
'use strict';
const { execSync } = require('node:child_process');
const fs = require('node:fs');
const addon = require('../index.js');

const ROUNDS = 7;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const quote = (s) => `'${s.replace(/'/g, "'\\''")}'`;

function roots() {
  if (process.argv.length > 2) return process.argv.slice(2);
  const out = [];
  try {
    const prefix = execSync('pyenv prefix 3.13.0', { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
    if (fs.existsSync(`${prefix}/lib/python3.13`)) out.push(`${prefix}/lib/python3.13`);
  } catch {
    // no pyenv: only the generated tree
  }
  if (fs.existsSync('/tmp/ormsight-snapshot-bench')) out.push('/tmp/ormsight-snapshot-bench');
  return out;
}

for (const root of roots()) {
  const findCmd = `find ${quote(root)} -name '*.py' -printf '%s %T@\\n' | sort`;
  const timeMs = (fn) => {
    const t0 = process.hrtime.bigint();
    fn();
    return Number(process.hrtime.bigint() - t0) / 1e6;
  };
  let entries = 0;
  let lines = 0;
  addon.snapshotPythonSources(root);
  execSync(findCmd, { maxBuffer: 1 << 30 });
  const snap = [];
  const find = [];
  for (let i = 0; i < ROUNDS; i++) {
    snap.push(timeMs(() => { entries = addon.snapshotPythonSources(root).entries.length; }));
    find.push(timeMs(() => { lines = execSync(findCmd, { maxBuffer: 1 << 30 }).toString().split('\n').length - 1; }));
  }
  const s = median(snap);
  const f = median(find);
  console.log(`${root}\n  files ${entries} (find lists ${lines})`);
  console.log(`  snapshotPythonSources median ${s.toFixed(2)} ms (min ${Math.min(...snap).toFixed(2)})`);
  console.log(`  find | sort           median ${f.toFixed(2)} ms (min ${Math.min(...find).toFixed(2)})`);
  console.log(`  ratio export / find pipeline: ${(s / f).toFixed(2)} (goal <= 1.50)`);
}
