#!/usr/bin/env node
// Lookup-path latency as the editor sees it: the export call, the Buffer hand-over and
// JSON.parse of the document, per call, in microseconds (p50, p99, max).
//
// Workspaces: the synthetic workspace of gen_workspace.py, Django's own source tree, and a
// small "hub" workspace whose model has exactly 100 forward relations (targets of 8 fields
// each), so the 100-relation figures do not depend on what the generator happens to produce.
// In each, model A is the model whose relation count is closest to 5 and model B the one
// closest to 100 (relations counted as completion sees them: forward and reverse entries).
//
// Series per workspace:
//   resolve, mixed         valid and invalid paths on A and B under several methods
//   complete, mixed warm   short prefixes on A and B under several methods
//   complete B "" warm     empty prefix with filter on B, nested cache warm
//   complete B "" cold     the first such call after nativeInit (fresh states; one sample
//                          per state), and first calls on many distinct models
// Peers measured in the same run: hello (the floor of an export call) and JSON.parse alone on
// the bytes of the B "" document. Each series also reports the process CPU time per call
// (user + system, all threads), which stays meaningful when the machine is oversubscribed and
// wall-clock percentiles mostly measure waiting for a core.
//
// Usage: node bench/lookup_paths_bench.js [--build DIR] [--ws DIR] [--django DIR] [--calls N]
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const { option, loadAddon } = require('./options.js');

const addon = loadAddon();

const CALLS = Number(option('calls', 100000));
const synthetic = option('ws', '/tmp/ormsight-bench-ws');
const django = option('django', '/usr/lib/python3/dist-packages/django');

const now = process.hrtime.bigint;
const us = (ns) => Number(ns) / 1e3;
const parse = (buf) => JSON.parse(buf.toString('utf8'));

function stats(times, cpu) {
  const t = Float64Array.from(times).sort();
  const n = t.length;
  return { p50: t[Math.floor(n * 0.5)], p99: t[Math.min(n - 1, Math.floor(n * 0.99))], max: t[n - 1], n, cpu };
}

// Runs call(i) for i in [0, n) after a warm-up; per-call times in microseconds.
function measure(n, call, warmup = Math.min(n, 1000)) {
  for (let i = 0; i < warmup; i++) call(i);
  const times = new Float64Array(n);
  const cpu0 = process.cpuUsage();
  for (let i = 0; i < n; i++) {
    const t0 = now();
    call(i);
    times[i] = us(now() - t0);
  }
  const cpu = process.cpuUsage(cpu0);
  return stats(times, (cpu.user + cpu.system) / n);
}

function report(name, r, extra = '') {
  const f = (x) => x.toFixed(1).padStart(9);
  const cpu = r.cpu === undefined ? '' : `  cpu/call ${r.cpu.toFixed(1)} us`;
  console.log(`  ${name.padEnd(50)} p50 ${f(r.p50)} us  p99 ${f(r.p99)} us  max ${f(r.max)} us  (n=${r.n})${cpu}${extra}`);
}

function timed(fn) {
  const t0 = now();
  const value = fn();
  return [value, us(now() - t0)];
}

// A workspace whose hub.Hub model has 100 foreign keys to 100 models of 8 fields each.
function hubWorkspace() {
  const root = '/tmp/ormsight-lookup-hub';
  const file = path.join(root, 'hub', 'models.py');
  if (fs.existsSync(file)) return root;
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(path.join(root, 'hub', '__init__.py'), '');
  const kinds = ['CharField(max_length=40)', 'IntegerField()', 'DateTimeField()', 'DecimalField()',
    'BooleanField()', 'DateField()', 'TextField()'];
  let src = 'from django.db import models\n\n';
  for (let t = 0; t < 100; t++) {
    const name = `Target${String(t).padStart(3, '0')}`;
    src += `\nclass ${name}(models.Model):\n`;
    kinds.forEach((k, j) => { src += `    field_${j} = models.${k}\n`; });
    src += `    owner = models.ForeignKey("auth.User", on_delete=models.CASCADE)\n`;
  }
  src += '\nclass Hub(models.Model):\n    title = models.CharField(max_length=40)\n    created = models.DateTimeField()\n';
  for (let t = 0; t < 100; t++) {
    const n = String(t).padStart(3, '0');
    src += `    t${n} = models.ForeignKey(Target${n}, related_name="+", on_delete=models.CASCADE)\n`;
  }
  fs.writeFileSync(file, src);
  return root;
}

// Relation count of every model as completion sees it (items of a select_related completion
// that are not paths). Uses the relation-only cache key, so filter completions stay cold.
function relationCounts() {
  const labels = parse(addon.nativeListRelationTargets()).map((t) => t.label);
  return labels.map((label) => {
    const doc = parse(addon.nativeListLookupPathCompletions(label, '', 'select_related'));
    return { label, relations: doc.items.filter((i) => !i.name.includes('__')).length };
  });
}

function closest(counts, want) {
  let best = counts[0];
  for (const c of counts) if (Math.abs(c.relations - want) < Math.abs(best.relations - want)) best = c;
  return best;
}

// Paths and prefixes drawn from a model's own fields.
function inputsFor(label) {
  const doc = parse(addon.nativeListLookupPathCompletions(label, '', 'values'));
  const fields = doc.items.filter((i) => !i.name.includes('__') && !i.isRelation).map((i) => i.name);
  const relations = doc.items.filter((i) => !i.name.includes('__') && i.isRelation).map((i) => i.name);
  const nested = doc.items.filter((i) => i.name.includes('__')).map((i) => i.name);
  const f = fields.length ? fields : ['missing'];
  const r = relations.length ? relations : ['missing'];
  const n = nested.length ? nested : ['missing__x'];
  const resolve = [];
  const complete = [];
  for (let k = 0; k < 64; k++) {
    const field = f[k % f.length];
    const rel = r[k % r.length];
    const path = n[k % n.length];
    resolve.push([label, field, 'filter'], [label, `${field}__in`, 'filter'], [label, `${field}__year__gte`, 'exclude'],
      [label, `-${field}`, 'order_by'], [label, `${path}__isnull`, 'filter'], [label, path, 'values'],
      [label, rel, 'select_related'], [label, `${rel}__nope`, 'filter'], [label, '____', 'filter'],
      [label, `${field}__icontains`, 'values']);
    complete.push([label, field.slice(0, 1), 'filter'], [label, `${rel}__`, 'filter'],
      [label, `${rel}__${field.slice(0, 1)}`, 'values'], [label, `${field}__i`, 'exclude'],
      [label, `-${rel}__`, 'order_by'], [label, '', 'prefetch_related'], [label, rel.slice(0, 2), 'only']);
  }
  return { resolve, complete };
}

function benchWorkspace(title, root, { coldInits }) {
  console.log(`\n== ${title}: ${root}`);
  const [summary, initUs] = timed(() => addon.nativeInit(root, true));
  console.log(`  nativeInit: ${summary.modelCount} models, ${summary.fieldCount} field entries, ` +
    `${summary.parsedFileCount} files, ${(initUs / 1e3).toFixed(0)} ms`);
  const counts = relationCounts();
  const a = closest(counts, 5);
  const b = closest(counts, 100);
  console.log(`  model A ${a.label} (${a.relations} relations), model B ${b.label} (${b.relations} relations)`);

  // Cold: the first empty-prefix filter completion on B in this state, then first calls on
  // distinct other models.
  const [coldDoc, coldUs] = timed(() => addon.nativeListLookupPathCompletions(b.label, '', 'filter'));
  const coldB = [coldUs];
  const others = counts.filter((c) => c.label !== b.label).slice(0, 2000);
  const firstCalls = others.map((c) => timed(() => parse(addon.nativeListLookupPathCompletions(c.label, '', 'filter')))[1]);
  for (let k = 1; k < coldInits; k++) {
    addon.nativeInit(root, true);
    coldB.push(timed(() => parse(addon.nativeListLookupPathCompletions(b.label, '', 'filter')))[1]);
  }

  const inputs = [inputsFor(a.label), inputsFor(b.label)];
  const resolveCases = inputs.flatMap((x) => x.resolve);
  const completeCases = inputs.flatMap((x) => x.complete);

  report('hello (export call floor)', measure(CALLS, () => addon.hello('x')));
  const rs = (c) => parse(addon.nativeResolveLookupPath(c[0], c[1], c[2]));
  report(`resolve, mixed (A and B, ${resolveCases.length} inputs)`, measure(CALLS, (i) => rs(resolveCases[i % resolveCases.length])));
  report('resolve, A only', measure(CALLS / 2, (i) => rs(inputs[0].resolve[i % inputs[0].resolve.length])));
  report('resolve, B only', measure(CALLS / 2, (i) => rs(inputs[1].resolve[i % inputs[1].resolve.length])));
  const cs = (c) => parse(addon.nativeListLookupPathCompletions(c[0], c[1], c[2]));
  report(`complete, mixed warm (A and B, ${completeCases.length} inputs)`,
    measure(CALLS, (i) => cs(completeCases[i % completeCases.length])));
  report('complete A "" filter, warm', measure(CALLS / 10, () => cs([a.label, '', 'filter'])));

  const bytes = addon.nativeListLookupPathCompletions(b.label, '', 'filter');
  const items = parse(bytes).items.length;
  const reps = Math.max(200, Math.min(1000, CALLS / 20));
  report('complete B "" filter, warm', measure(reps, () => cs([b.label, '', 'filter'])),
    `  ${items} items, ${(bytes.length / 1024).toFixed(0)} KiB`);
  report('  same, call + Buffer only (no JSON.parse)', measure(reps, () => addon.nativeListLookupPathCompletions(b.label, '', 'filter')));
  report('  peer: JSON.parse alone of the same bytes', measure(reps, () => parse(bytes)));
  report('complete B "" values, warm', measure(reps, () => cs([b.label, '', 'values'])));
  report(`complete B "" filter, cold (first call after init)`, stats(coldB),
    `  (${(coldDoc.length / 1024).toFixed(0)} KiB)`);
  report(`first call on ${firstCalls.length} other models, cold`, stats(firstCalls));
}

if (!fs.existsSync(synthetic)) {
  console.log(`generating ${synthetic}`);
  execFileSync('python3', [path.join(__dirname, 'gen_workspace.py'), synthetic], { stdio: 'inherit' });
}
console.log(`calls per mixed series: ${CALLS}`);
benchWorkspace('synthetic workspace', synthetic, { coldInits: 3 });
if (fs.existsSync(django)) benchWorkspace('Django source tree', django, { coldInits: 20 });
benchWorkspace('hub workspace (100 relations)', hubWorkspace(), { coldInits: 50 });
addon.nativeDrop();
