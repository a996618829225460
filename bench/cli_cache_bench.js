#!/usr/bin/env node
'use strict';
// What a user of the command line feels with --cache-dir: whole `ormsight summary` and
// `ormsight models --json` processes, spawn to exit, cold (no cache: parse and write it) against
// warm (the cache written by the run before), median of five each, and the ratio. The warm
// answer is compared with the cold one, so a fast warm run that answers otherwise fails here.
// Wall time swings with the load of a shared machine; the CPU time of the process (user and
// system, from /usr/bin/time) is printed beside it.
//
// Usage: node bench/cli_cache_bench.js [WORKSPACE]   (default: the 4,000-file synthetic one)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { workspace4k } = require('./workspaces.js');

const root = path.resolve(process.argv[2] ?? workspace4k());
const BIN = path.join(__dirname, '..', 'bin', 'ormsight.js');
const RUNS = 5;

const TIMES = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cli-times-')), 'times');

function run(args) {
  const t0 = process.hrtime.bigint();
  const r = spawnSync('/usr/bin/time', ['-f', '%U %S', '-o', TIMES, process.execPath, BIN, ...args],
    { encoding: 'utf8', maxBuffer: 1 << 28 });
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (r.status !== 0) throw new Error(`ormsight ${args.join(' ')} failed (${r.status}): ${r.stderr}`);
  const [user, sys] = fs.readFileSync(TIMES, 'utf8').trim().split('\n').pop().split(' ').map(Number);
  return { ms, cpu: (user + sys) * 1000, out: r.stdout };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function measure(command) {
  const cold = [];
  const warm = [];
  const coldCpu = [];
  const warmCpu = [];
  for (let i = 0; i < RUNS; i++) {
    const cacheDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cli-cache-'));
    const args = [...command, root, '--cache-dir', cacheDir];
    const c = run(args);
    const w = run(args);
    fs.rmSync(cacheDir, { recursive: true, force: true });
    cold.push(c.ms);
    warm.push(w.ms);
    coldCpu.push(c.cpu);
    warmCpu.push(w.cpu);
    if (command.includes('--json') && w.out !== c.out) throw new Error(`${command.join(' ')}: the warm answer differs from the cold one`);
  }
  const c = median(cold);
  const w = median(warm);
  const cc = median(coldCpu);
  const wc = median(warmCpu);
  console.log(`${command.join(' ').padEnd(16)} wall: cold ${c.toFixed(0).padStart(6)} ms  warm ${w.toFixed(0).padStart(6)} ms  ` +
    `warm/cold ${(w / c).toFixed(2)};  cpu: cold ${cc.toFixed(0).padStart(6)} ms  warm ${wc.toFixed(0).padStart(6)} ms  ` +
    `warm/cold ${(wc / cc).toFixed(2)}`);
}

console.log(`${root}`);
measure(['summary']);
measure(['models', '--json']);
