#!/usr/bin/env node
'use strict';
// Cost of one large module as it grows: every pass must be linear in the module's size, so
// the time per MB of an init stays about constant from the smallest module to the largest.
// For each shape of bench/gen_big_module.py and each size, writes the workspace, runs
// nativeInit in both analyses (what `summary` does before it answers) and prints ms per MB;
// the last column of each shape is the ratio of the largest size's ms/MB to the smallest's.
//
// Usage: node bench/big_module_bench.js [--shape NAME]... [--sizes 30000,60000,...] [--limit S]
// (ORMSIGHT_BUILD_DIR picks the addon). An init slower than --limit seconds (default 120)
// is reported and ends that shape's sizes; it runs in a child process so it can be stopped.
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const DEFAULT_SIZES = {
  assignments: [30000, 60000, 120000, 300000],
  attributes: [12500, 25000, 50000, 100000],
  classes: [12500, 25000, 50000],
  imports: [25000, 50000, 100000, 200000],
  elif: [25000, 50000, 100000, 200000],
  nesting: [1000, 2000, 4000, 8000],
};

function parseArgs(argv) {
  const opts = { shapes: [], sizes: null, limit: 120 };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--shape') opts.shapes.push(argv[++i]);
    else if (argv[i] === '--sizes') opts.sizes = argv[++i].split(',').map(Number);
    else if (argv[i] === '--limit') opts.limit = Number(argv[++i]);
    else if (argv[i] === '--child') opts.child = argv[++i];
  }
  if (!opts.shapes.length) opts.shapes = Object.keys(DEFAULT_SIZES);
  return opts;
}

// In the child: one init per analysis, printed as JSON milliseconds.
function child(root) {
  const addon = require('../index.js');
  const out = {};
  for (const analysis of ['declared', 'django']) {
    const t0 = process.hrtime.bigint();
    const summary = addon.nativeInit(root, true, { analysis, pythonPaths: [] });
    out[analysis] = Number(process.hrtime.bigint() - t0) / 1e6;
    if (summary instanceof Error) throw summary;
    addon.nativeDrop();
  }
  process.stdout.write(JSON.stringify(out));
}

function main() {
  const opts = parseArgs(process.argv.slice(2));
  if (opts.child) return child(opts.child);
  const gen = path.join(__dirname, 'gen_big_module.py');
  for (const shape of opts.shapes) {
    const rows = [];
    for (const n of opts.sizes ?? DEFAULT_SIZES[shape]) {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), `ormsight-big-${shape}-`));
      execFileSync('python3', [gen, dir, '--shape', shape, '--n', String(n)]);
      const mb = fs.statSync(path.join(dir, 'bigpkg', 'big.py')).size / 1e6;
      const run = spawnSync(process.execPath, [__filename, '--child', dir],
        { timeout: opts.limit * 1000, encoding: 'utf8', env: process.env });
      fs.rmSync(dir, { recursive: true, force: true });
      if (run.error || run.status !== 0) {
        console.log(`${shape.padEnd(12)} n=${String(n).padStart(7)} ${mb.toFixed(1).padStart(6)} MB  ` +
          (run.error ? `did not finish in ${opts.limit} s` : `failed: ${run.stderr.split('\n')[0]}`));
        break;
      }
      const t = JSON.parse(run.stdout);
      const perMb = (t.declared + t.django) / mb;
      rows.push(perMb);
      console.log(`${shape.padEnd(12)} n=${String(n).padStart(7)} ${mb.toFixed(1).padStart(6)} MB  ` +
        `declared ${t.declared.toFixed(0).padStart(6)} ms  django ${t.django.toFixed(0).padStart(6)} ms  ` +
        `${perMb.toFixed(1).padStart(7)} ms/MB`);
    }
    if (rows.length > 1) {
      console.log(`${shape.padEnd(12)} largest/smallest ms per MB: ${(rows[rows.length - 1] / rows[0]).toFixed(2)}x` +
        ' (about 1 is linear)');
    }
  }
}

main();
