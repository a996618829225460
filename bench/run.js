#!/usr/bin/env node
'use strict';
// Runs every benchmark and prints its figures. Each benchmark compares against a peer
// measured in the same run (CPython's parser, `find | sort`, a bare export call, ...).
// Usage: npm run bench [-- NAME...]   (names as listed below; default: all)
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const repo = path.join(__dirname, '..');
const build = path.join(repo, 'build');
const synthetic = '/tmp/ormsight-bench-ws';

const BENCHES = {
  snapshot: [[path.join(build, 'snapshot_bench')], ['node', path.join(__dirname, 'snapshot_bench.js')]],
  parse: [[path.join(build, 'parse_bench')]],
  static_index: [[path.join(build, 'static_index_bench')]],
  init: [[path.join(build, 'init_bench'), synthetic]],
  cold_init: [[path.join(build, 'cold_init_bench')]],
  lookup_paths: [['node', path.join(__dirname, 'lookup_paths_bench.js'), '--ws', synthetic]],
  members: [[path.join(build, 'members_bench'), synthetic], ['node', path.join(__dirname, 'members_bench.js'), synthetic]],
  export_origins: [['node', path.join(__dirname, 'export_origins_bench.js')]],
  warm_start: [['node', path.join(__dirname, 'warm_start_bench.js')], [path.join(build, 'merge_bench')]],
  check: [['node', path.join(__dirname, 'check_bench.js')]],
  lsp: [['node', path.join(__dirname, 'lsp_bench.js')]],
  call_sites: [[path.join(build, 'call_sites_bench'), synthetic]],
};

const wanted = process.argv.slice(2).length ? process.argv.slice(2) : Object.keys(BENCHES);
if (!fs.existsSync(synthetic)) {
  console.log(`generating the synthetic workspace at ${synthetic} (10,000 files, 20,000 models)`);
  spawnSync('python3', [path.join(__dirname, 'gen_workspace.py'), synthetic], { stdio: 'inherit' });
}
let failed = 0;
for (const name of wanted) {
  if (!BENCHES[name]) {
    console.error(`unknown benchmark ${name}; one of ${Object.keys(BENCHES).join(', ')}`);
    process.exitCode = 2;
    continue;
  }
  for (const [cmd, ...args] of BENCHES[name]) {
    console.log(`\n== ${name}: ${path.basename(cmd)} ${args.map((a) => path.basename(a)).join(' ')}`);
    const exe = cmd === 'node' ? process.execPath : cmd;
    const r = spawnSync(exe, args, { stdio: 'inherit', env: { ...process.env, ORMSIGHT_BUILD_DIR: build } });
    if (r.status !== 0) failed++;
  }
}
if (failed) {
  console.error(`\n${failed} benchmark run(s) failed`);
  process.exitCode = 1;
}
