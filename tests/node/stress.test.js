'use strict';
// Concurrency stress: worker threads (each its own Node.js environment, all sharing the
// process-wide native state) run every query in a loop while the main thread keeps replacing
// the state: nativeInit with force, nativeInitFromSurface, nativeEnsureAstModules, nativeDrop,
// and switches between two workspaces. Every answer must be null or a well-formed JSON
// document, never an Error; the built-at time each thread observes never goes back; nothing
// crashes or deadlocks. The driver runs in a child process under a deadline, so a deadlock
// fails the test instead of hanging it.
//
// This file plays three roles: the test (spawns the driver), the driver (ORMSIGHT_STRESS_DRIVER
// set) and the query workers (worker threads of the driver).
const { isMainThread, Worker, workerData, parentPort } = require('node:worker_threads');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const APPS = 12;
const MODELS = 5;

// A workspace of APPS apps whose models point at each other across apps, so that lookup paths
// and reverse relations have depth; `variant` changes a field name so the two workspaces differ.
function writeWorkspace(root, variant) {
  for (let a = 0; a < APPS; a++) {
    const dir = path.join(root, `app${a}`);
    fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(dir, '__init__.py'), '');
    const lines = ['from django.db import models', ''];
    if (a > 0) lines.push(`from app${a - 1}.models import *`, '');
    for (let m = 0; m < MODELS; m++) {
      const target = a > 0 ? `"app${a - 1}.M${(m + 1) % MODELS}"` : '"self"';
      lines.push(
        `class M${m}(models.Model):`,
        `    name = models.CharField(max_length=20)`,
        `    ${variant}_count = models.IntegerField(default=0)`,
        `    owner = models.ForeignKey(${target}, null=True, related_name="owned_${a}_${m}", on_delete=models.CASCADE)`,
        `    peers = models.ManyToManyField("M${(m + 2) % MODELS}")`,
        '',
        `    def describe(self) -> str:`,
        `        return self.name`,
        '',
      );
    }
    fs.writeFileSync(path.join(dir, 'models.py'), lines.join('\n'));
  }
}

// ---- worker: every query in a loop -------------------------------------------------------

function queryWorker() {
  const addon = require(path.join(__dirname, '..', '..', 'index.js'));
  const stop = new Int32Array(workerData.stop);
  const id = workerData.id;
  const counts = { calls: 0, nulls: 0, documents: 0, stateInfos: 0 };
  const failures = [];
  let lastBuiltAt = 0n;

  const check = (name, r) => {
    counts.calls++;
    if (r === null) {
      counts.nulls++;
      return;
    }
    if (!Buffer.isBuffer(r)) {
      failures.push(`${name}: ${r instanceof Error ? `Error ${r.code}: ${r.message}` : typeof r}`);
      return;
    }
    try {
      JSON.parse(r.toString('utf8'));
      counts.documents++;
    } catch (e) {
      failures.push(`${name}: malformed JSON ${e.message}: ${r.toString('utf8').slice(0, 200)}`);
    }
  };

  for (let i = 0; Atomics.load(stop, 0) === 0 && failures.length < 20; i++) {
    const a = (i + id) % APPS;
    const m = i % MODELS;
    const label = `app${a}.M${m}`;
    check('nativeResolveModule', addon.nativeResolveModule(`app${a}.models`));
    check('nativeResolveExportOrigin', addon.nativeResolveExportOrigin(`app${a}.models`, `M${(m + 3) % MODELS}`));
    check('nativeResolveOrmMember', addon.nativeResolveOrmMember(label, 'manager', 'filter'));
    check('nativeResolveOrmMember', addon.nativeResolveOrmMember(label, 'instance', 'describe', 'objects'));
    check('nativeListOrmMemberCompletions', addon.nativeListOrmMemberCompletions(label, 'queryset', i % 3 ? 'f' : null));
    check('nativeListOrmMemberCompletions', addon.nativeListOrmMemberCompletions(label, 'instance', null, 'objects'));
    check('nativeResolveLookupPath', addon.nativeResolveLookupPath(label, 'owner__owner__name__icontains', 'filter'));
    check('nativeResolveLookupPath', addon.nativeResolveLookupPath(label, `-peers__owned_${a + 1}_${(m + 1) % MODELS}__name`, 'order_by'));
    check('nativeListLookupPathCompletions', addon.nativeListLookupPathCompletions(label, 'owner__', 'filter'));
    check('nativeListLookupPathCompletions', addon.nativeListLookupPathCompletions(label, `owner__${'o'.repeat(i % 3)}`, 'exclude'));
    check('nativeResolveRelationTarget', addon.nativeResolveRelationTarget(i % 2 ? label : `M${m}`));
    check('nativeListRelationTargets', addon.nativeListRelationTargets(i % 4 ? `app${a}` : null));
    if (i % 100 === 0) {
      // The stateless exports share the task pool with the rebuilds running meanwhile.
      const root = workerData.roots[i % 2];
      const snap = addon.snapshotPythonSources(root);
      if (snap.entries.length !== APPS * 2) failures.push(`snapshotPythonSources: ${snap.entries.length} entries`);
      check('buildStaticIndexJson', addon.buildStaticIndexJson(root, snap.entries.map((e) => path.join(root, e.relativePath))));
      check('parseModuleJson', addon.parseModuleJson(root, path.join(root, `app${a}`, 'models.py')));
    }
    const info = addon.nativeStateInfo();
    counts.stateInfos++;
    if (info.initialized !== (info.root !== undefined) || !/^(0|[1-9][0-9]*)$/.test(info.builtAtMs)) {
      failures.push(`nativeStateInfo: ${JSON.stringify(info)}`);
    }
    // States are installed one after another and each reads the wall clock when installed,
    // so one thread never sees the built-at time go back (a dropped state reads as 0).
    const builtAt = BigInt(info.builtAtMs);
    if (builtAt !== 0n) {
      if (builtAt < lastBuiltAt) failures.push(`builtAtMs went back: ${lastBuiltAt} then ${builtAt}`);
      lastBuiltAt = builtAt;
    }
  }
  parentPort.postMessage({ id, counts, failures });
}

// ---- driver: replaces the state while the workers query ----------------------------------

async function driver() {
  const addon = require(path.join(__dirname, '..', '..', 'index.js'));
  const seconds = Number(process.env.ORMSIGHT_STRESS_SECONDS || 12);
  const workerCount = Number(process.env.ORMSIGHT_STRESS_WORKERS || 3);
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-stress-'));
  const roots = [path.join(base, 'one'), path.join(base, 'two')];
  writeWorkspace(roots[0], 'alpha');
  writeWorkspace(roots[1], 'beta');
  const surfaces = roots.map((r) => addon.buildSurfaceIndexJson(r));
  for (const s of surfaces) if (!Buffer.isBuffer(s)) throw new Error(`buildSurfaceIndexJson: ${s}`);

  const stop = new SharedArrayBuffer(4);
  const workers = [];
  const reports = [];
  for (let id = 0; id < workerCount; id++) {
    const w = new Worker(__filename, { workerData: { id, stop, roots } });
    workers.push(new Promise((resolve, reject) => {
      w.on('message', (m) => reports.push(m));
      w.on('error', reject);
      w.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`worker ${id} exited with ${code}`))));
    }));
  }

  const failures = [];
  const ops = { init: 0, reuse: 0, surface: 0, ensure: 0, drop: 0, merged: 0, skipped: 0 };
  const loads = [];
  let lastBuiltAt = 0n;
  const noteBuiltAt = (what) => {
    const b = BigInt(addon.nativeStateInfo().builtAtMs);
    if (b === 0n) failures.push(`${what}: no state right after installing one`);
    if (b < lastBuiltAt) failures.push(`${what}: builtAtMs went back: ${lastBuiltAt} then ${b}`);
    lastBuiltAt = b;
  };
  const deadline = Date.now() + seconds * 1000;
  for (let round = 0; Date.now() < deadline && failures.length < 20; round++) {
    const k = round % 2;
    const root = roots[k];
    const summary = addon.nativeInit(root, true);
    if (summary instanceof Error || summary.rebuilt !== true || summary.modelCount !== APPS * MODELS) {
      failures.push(`nativeInit(force): ${summary instanceof Error ? summary.message : JSON.stringify(summary)}`);
    }
    ops.init++;
    noteBuiltAt('nativeInit');
    loads.push(addon.nativeEnsureAstModules(root));  // a load against this generation
    ops.ensure++;

    const again = addon.nativeInit(`${root}/`);
    if (again instanceof Error || again.rebuilt !== false || again.source !== 'cache') {
      failures.push(`nativeInit(reuse): ${again instanceof Error ? again.message : JSON.stringify(again)}`);
    }
    ops.reuse++;

    const restored = addon.nativeInitFromSurface(root, surfaces[k]);
    if (restored instanceof Error || restored.modelCount !== APPS * MODELS) {
      failures.push(`nativeInitFromSurface: ${restored instanceof Error ? restored.message : JSON.stringify(restored)}`);
    }
    ops.surface++;
    noteBuiltAt('nativeInitFromSurface');
    const merge = addon.nativeEnsureAstModules(root);
    ops.ensure++;
    if (round % 3 === 0) {
      // Let this one reach its merge while the workers read.
      const merged = await merge;
      if (merged !== true && merged !== false) failures.push(`nativeEnsureAstModules: ${merged}`);
    } else {
      loads.push(merge);
    }
    loads.push(addon.nativeEnsureAstModules(roots[1 - k]));  // another workspace: never merges
    ops.ensure++;
    if (round % 4 === 3) {
      addon.nativeDrop();
      ops.drop++;
    }
    // Give the loads' completions a turn on this thread now and then.
    if (round % 5 === 4) await new Promise((r) => setImmediate(r));
  }
  const settled = await Promise.allSettled(loads);
  for (const s of settled) {
    if (s.status === 'rejected') failures.push(`nativeEnsureAstModules rejected: ${s.reason?.message}`);
    else if (s.value === true) ops.merged++;
    else if (s.value === false) ops.skipped++;
    else failures.push(`nativeEnsureAstModules resolved to ${s.value}`);
  }

  Atomics.store(new Int32Array(stop), 0, 1);
  await Promise.all(workers);
  addon.nativeDrop();
  fs.rmSync(base, { recursive: true, force: true });
  for (const r of reports) failures.push(...r.failures.map((f) => `worker ${r.id}: ${f}`));
  process.stdout.write(JSON.stringify({ seconds, ops, workers: reports.map((r) => r.counts), failures }));
}

// ---- the test ----------------------------------------------------------------------------

function defineTest() {
  const test = require('node:test');
  const assert = require('node:assert');
  const { spawnSync } = require('node:child_process');

  test('queries from worker threads while the main thread replaces the state', { timeout: 180_000 }, (t) => {
    const r = spawnSync(process.execPath, [__filename], {
      env: { ...process.env, ORMSIGHT_STRESS_DRIVER: '1' },
      encoding: 'utf8',
      timeout: 150_000,  // the loop itself stops after ORMSIGHT_STRESS_SECONDS; this catches a deadlock
      killSignal: 'SIGKILL',
      maxBuffer: 16 << 20,
    });
    if (r.error) throw r.error;
    assert.strictEqual(r.signal, null, `driver killed by ${r.signal} (deadlock?)\n${r.stderr}`);
    assert.strictEqual(r.status, 0, `driver failed:\n${r.stderr}`);
    const out = JSON.parse(r.stdout);
    assert.deepStrictEqual(out.failures, []);
    const calls = out.workers.reduce((n, w) => n + w.calls, 0);
    t.diagnostic(`${out.seconds} s: ${JSON.stringify(out.ops)}; ${calls} query calls from ${out.workers.length} workers`);
    // Every kind of writer ran more than once, and the workers saw both states and no state.
    assert.ok(out.ops.init > 1 && out.ops.surface > 1 && out.ops.drop > 0, JSON.stringify(out.ops));
    assert.ok(out.ops.merged + out.ops.skipped > 0);
    for (const w of out.workers) {
      assert.ok(w.documents > 0 && w.calls > 0, JSON.stringify(w));
    }
  });
}

if (!isMainThread) {
  queryWorker();
} else if (process.env.ORMSIGHT_STRESS_DRIVER) {
  driver().catch((e) => {
    process.stderr.write(`${e.stack}\n`);
    process.exit(1);
  });
} else {
  defineTest();
}
