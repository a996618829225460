#!/usr/bin/env node
'use strict';
// The editor's warm start against a cold start, in one run: loadCacheBlob plus
// nativeInitFromSurface until the first query answers, against nativeInit from the sources;
// the size of the surface index; and nativeEnsureAstModules end to end. The time the merge
// holds the exclusive side is measured by the C++ benchmark merge_bench.
//
// Usage: node bench/warm_start_bench.js [ROOT...]   (ORMSIGHT_BUILD_DIR picks the addon)
// Default roots: the synthetic workspace of gen_workspace.py at /tmp/ormsight-bench-ws and
// Django's own source from the Debian package.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const addon = require('../index.js');

const roots = process.argv.length > 2
  ? process.argv.slice(2)
  : ['/tmp/ormsight-bench-ws', '/usr/lib/python3/dist-packages/django'];

const ms = (t0) => Number(process.hrtime.bigint() - t0) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function measure(root) {
  const cacheFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-warm-')), 'surface.bin');
  // Cold: parse everything (median of 3).
  const cold = [];
  let summary;
  for (let i = 0; i < 3; i++) {
    const t0 = process.hrtime.bigint();
    summary = addon.nativeInit(root, true);
    cold.push(ms(t0));
  }
  const firstLabel = JSON.parse(addon.nativeListRelationTargets().toString())[0]?.label ?? 'x.Y';

  const t1 = process.hrtime.bigint();
  const surface = addon.buildSurfaceIndexJson(root);
  const writeMs = ms(t1);
  addon.saveCacheBlob(cacheFile, Buffer.from('{}'), surface);
  addon.nativeDrop();

  // Warm: read the cache file, restore, answer the first query (median of 5).
  const warm = [];
  const loads = [];
  const reads = [];
  for (let i = 0; i < 5; i++) {
    addon.nativeDrop();
    const tr = process.hrtime.bigint();
    fs.readFileSync(cacheFile);  // the peer for reading the envelope: Node's own whole-file read
    reads.push(ms(tr));
    const t0 = process.hrtime.bigint();
    const blob = addon.loadCacheBlob(cacheFile);
    loads.push(ms(t0));
    addon.nativeInitFromSurface(root, blob.payload);
    JSON.parse(addon.nativeListLookupPathCompletions(firstLabel, '', 'filter').toString());
    warm.push(ms(t0));
  }
  const t2 = process.hrtime.bigint();
  const merged = await addon.nativeEnsureAstModules(root);
  const loadMs = ms(t2);
  addon.nativeDrop();

  const coldMs = median(cold);
  const warmMs = median(warm);
  console.log(`${root}`);
  console.log(`  models ${summary.modelCount}, field entries ${summary.fieldCount}, files ${summary.parsedFileCount}`);
  console.log(`  surface index: ${(surface.length / 1e6).toFixed(2)} MB, written in ${writeMs.toFixed(0)} ms`);
  console.log(`  cold nativeInit:                       ${coldMs.toFixed(1)} ms`);
  console.log(`  loadCacheBlob:                         ${median(loads).toFixed(1)} ms  (fs.readFileSync ${median(reads).toFixed(1)} ms)`);
  console.log(`  warm load + restore + first answer:    ${warmMs.toFixed(1)} ms  (${(coldMs / warmMs).toFixed(1)}x faster)`);
  console.log(`  nativeEnsureAstModules (background):   ${loadMs.toFixed(1)} ms, merged=${merged}`);
}

(async () => {
  for (const root of roots) {
    if (!fs.existsSync(root)) {
      console.log(`${root}: missing (generate it with python3 bench/gen_workspace.py ${root})`);
      continue;
    }
    await measure(root);
  }
})();
