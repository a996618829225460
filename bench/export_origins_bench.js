#!/usr/bin/env node
// Export-origin query latency from JavaScript, on Django's own source tree, on the synthetic
// workspace of gen_workspace.py and on a workspace with one deep star-import chain.
//
// For each workspace: 10,000 random (module, name) pairs, the name one the module defines or
// binds by an import. "cold" is the first pass right after nativeInit (every table is built
// by the first question that needs it), "warm" the same pairs again. The peer, measured in
// the same run, is nativeResolveModule on the same modules: the floor of a query call (the
// argument conversion, the shared lock, a JSON document Buffer).
//
// The deep chain figure is the first question about the head of the chain right after
// nativeInit, repeated over fresh states, as wall time and as CPU time of the process (the
// query runs on this thread alone; CPU time is what a loaded machine does not inflate).
//
// Usage: node bench/export_origins_bench.js [--build DIR] [--files N] [--pairs N]
//        [--django DIR] [--chain-depths N,M] [--chain-names N]
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { option, loadAddon } = require('./options.js');

const addon = loadAddon();

const PAIRS = Number(option('pairs', 10000));
const FILES = Number(option('files', 4000));
const DJANGO = option('django', '/usr/lib/python3/dist-packages/django');
const CHAIN_DEPTHS = option('chain-depths', '20,60').split(',').map(Number);
const CHAIN_NAMES = Number(option('chain-names', 25));

// Deterministic pseudo-random numbers (mulberry32), so runs pick the same pairs.
function rng(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function percentile(sortedNs, p) {
  const i = Math.min(sortedNs.length - 1, Math.floor((p / 100) * sortedNs.length));
  return sortedNs[i];
}

const us = (ns) => (Number(ns) / 1000).toFixed(1);

function summary(label, samples) {
  const s = [...samples].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  return { label, p50: percentile(s, 50), p99: percentile(s, 99), max: s[s.length - 1], n: s.length };
}

function printRow(r) {
  console.log(`  ${r.label.padEnd(34)} p50 ${us(r.p50).padStart(9)} us   p99 ${us(r.p99).padStart(9)} us   max ${us(r.max).padStart(9)} us   (n=${r.n})`);
}

function timeCalls(pairs, call) {
  const out = new Array(pairs.length);
  for (let i = 0; i < pairs.length; i++) {
    const t0 = process.hrtime.bigint();
    const r = call(pairs[i]);
    const t1 = process.hrtime.bigint();
    if (!Buffer.isBuffer(r)) throw new Error(`query failed for ${pairs[i]}: ${r}`);
    out[i] = t1 - t0;
  }
  return out;
}

// Every (module, name) that a module defines or binds, read back through the addon itself.
function candidatePairs(root) {
  const snapshot = addon.snapshotPythonSources(root);
  const files = snapshot.entries.map((e) => path.join(root, e.relativePath));
  const index = JSON.parse(addon.buildStaticIndexJson(root, files).toString('utf8'));
  const pairs = [];
  for (const m of index.modules) {
    for (const name of m.definedSymbols) pairs.push([m.moduleName, name]);
  }
  return { pairs, moduleNames: index.modules.map((m) => m.moduleName) };
}

function benchWorkspace(title, root) {
  const init = addon.nativeInit(root, true);
  const { pairs: all, moduleNames } = candidatePairs(root);
  if (all.length === 0) throw new Error(`no names found under ${root}`);
  const random = rng(1);
  const pairs = Array.from({ length: PAIRS }, () => all[Math.floor(random() * all.length)]);
  const modules = pairs.map(([m]) => m);

  addon.nativeInit(root, true); // fresh state: empty table cache
  const cold = timeCalls(pairs, ([m, s]) => addon.nativeResolveExportOrigin(m, s));
  const warm = timeCalls(pairs, ([m, s]) => addon.nativeResolveExportOrigin(m, s));
  const peer = timeCalls(modules, (m) => addon.nativeResolveModule(m));

  const kinds = {};
  for (const [m, s] of pairs.slice(0, 2000)) {
    const k = JSON.parse(addon.nativeResolveExportOrigin(m, s).toString('utf8')).resolutionKind;
    kinds[k] = (kinds[k] || 0) + 1;
  }

  console.log(`\n${title}: ${init.parsedFileCount} files parsed, ${moduleNames.length} modules, ${all.length} names`);
  const rows = [summary('nativeResolveExportOrigin cold', cold), summary('nativeResolveExportOrigin warm', warm),
    summary('peer: nativeResolveModule', peer)];
  rows.forEach(printRow);
  console.log(`  warm p50 / peer p50: ${(Number(rows[1].p50) / Number(rows[2].p50)).toFixed(2)}   ` +
    `warm p99 goal < 50 us: ${Number(rows[1].p99) < 50000 ? 'met' : 'NOT met'}`);
  console.log(`  kinds in the first 2000 answers: ${JSON.stringify(kinds)}`);
}

// chain/m00.py star-imports chain/m01.py, ... ; every module defines its own names.
function writeChain(dir, depth) {
  fs.mkdirSync(path.join(dir, 'chain'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'chain', '__init__.py'), '');
  const pad = (i) => String(i).padStart(3, '0');
  for (let i = 0; i < depth; i++) {
    const lines = [];
    if (i + 1 < depth) lines.push(`from chain.m${pad(i + 1)} import *`);
    lines.push('from django.db import models', '');
    for (let k = 0; k < CHAIN_NAMES; k++) lines.push(`class C${pad(i)}_${k}(models.Model):`, '    pass', '');
    fs.writeFileSync(path.join(dir, 'chain', `m${pad(i)}.py`), lines.join('\n'));
  }
  return `chain.m${pad(0)}`;
}

function benchChain(root, head, depth) {
  const deepest = `C${String(depth - 1).padStart(3, '0')}_0`;
  const first = [];
  const firstCpu = [];
  const again = [];
  for (let run = 0; run < 30; run++) {
    addon.nativeInit(root, true);
    const c0 = process.cpuUsage();
    let t0 = process.hrtime.bigint();
    const r = addon.nativeResolveExportOrigin(head, deepest);
    first.push(process.hrtime.bigint() - t0);
    const c1 = process.cpuUsage(c0);
    firstCpu.push(BigInt((c1.user + c1.system) * 1000));
    t0 = process.hrtime.bigint();
    addon.nativeResolveExportOrigin(head, deepest);
    again.push(process.hrtime.bigint() - t0);
    if (run === 0) {
      const o = JSON.parse(r.toString('utf8'));
      if (o.resolutionKind !== 'star_import' || o.viaModules.length !== depth) {
        throw new Error(`unexpected answer at the chain head: ${r}`);
      }
    }
  }
  console.log(`\ndeep star-import chain: ${depth} modules, ${CHAIN_NAMES} names each ` +
    `(head table ${depth * CHAIN_NAMES} names)`);
  const rows = [summary('first query of the head (cold)', first), summary('  the same, CPU time', firstCpu),
    summary('same query again (warm)', again)];
  rows.forEach(printRow);
  const verdict = (r) => (Number(r.p99) < 5e6 ? 'met (p99)' : Number(r.p50) < 5e6 ? 'met (p50 only)' : 'NOT met');
  console.log(`  cold first query goal < 5 ms: wall ${verdict(rows[0])}, CPU ${verdict(rows[1])}`);
}

function copyPythonTree(from, to) {
  for (const entry of fs.readdirSync(from, { withFileTypes: true })) {
    const src = path.join(from, entry.name);
    const dst = path.join(to, entry.name);
    if (entry.isDirectory()) {
      if (entry.name === '__pycache__') continue;
      copyPythonTree(src, dst);
    } else if (entry.isFile() && entry.name.endsWith('.py')) {
      fs.mkdirSync(to, { recursive: true });
      fs.copyFileSync(src, dst);
    }
  }
}

function main() {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-origins-bench-'));
  try {
    console.log(`export origins benchmark (${PAIRS} pairs per workspace; ` +
      `load average ${os.loadavg().map((x) => x.toFixed(1)).join(' ')} on ${os.cpus().length} CPUs)`);
    if (fs.existsSync(DJANGO)) {
      // Django as its own workspace root's only package, so module names read django.db...
      const root = path.join(tmp, 'django-tree');
      copyPythonTree(DJANGO, path.join(root, 'django'));
      benchWorkspace(`Django (${DJANGO})`, root);
    } else {
      console.log(`\nDjango tree not found at ${DJANGO}; skipped`);
    }

    const synthetic = path.join(tmp, 'synthetic');
    const gen = spawnSync('python3', [path.join(__dirname, 'gen_workspace.py'), synthetic, '--files', String(FILES)],
      { stdio: ['ignore', 'ignore', 'inherit'] });
    if (gen.status !== 0) throw new Error('gen_workspace.py failed');
    benchWorkspace(`synthetic workspace (gen_workspace.py --files ${FILES})`, synthetic);

    for (const depth of CHAIN_DEPTHS) {
      const chainRoot = path.join(tmp, `chain${depth}`);
      benchChain(chainRoot, writeChain(chainRoot, depth), depth);
    }
  } finally {
    addon.nativeDrop();
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

main();
