#!/usr/bin/env node
'use strict';
// ormsight command line: what the engine knows about a Django workspace, driven exactly as an
// editor extension drives the addon (caches included).
const path = require('node:path');
const { parseArgs } = require('node:util');
const { openWorkspace, UsageError } = require('../lib/cli/workspace.js');
const { collectModels, closestLabels, doc } = require('../lib/cli/models.js');
const { toMermaid, toDot, toSvg } = require('../lib/cli/graph.js');

const EXAMPLES = path.join(__dirname, '..', 'examples');
const METHODS = ['filter', 'exclude', 'get', 'get_or_create', 'update_or_create', 'order_by', 'values',
  'values_list', 'select_related', 'prefetch_related', 'only', 'defer', 'annotate', 'aggregate', 'distinct'];
const RECEIVERS = ['manager', 'related_manager', 'queryset', 'instance', 'model_class'];

const USAGE = `Usage: ormsight <command> [options]

Commands:
  summary [ROOT]                 models, fields and relations per app (the default command)
  models [ROOT] [--app A]        the models with their fields
  lookup MODEL PATH              resolve a lookup path (--method filter)
  complete MODEL PREFIX          complete a lookup path (--method filter)
  members MODEL RECEIVER [PREFIX]  ORM members of a receiver (${RECEIVERS.join(', ')})
  target VALUE                   the model a relation reference names
  origin MODULE SYMBOL           where an imported name comes from
  graph [ROOT] [--app A] [--format mermaid|dot|svg]

Options:
  --root DIR        workspace for lookup, complete, members, target, origin (default: examples/)
  --method NAME     ORM method around a lookup path (default: filter)
  --manager NAME    manager name for members
  --cache-dir DIR   keep the surface index there and start from it when current
  --json            print the engine's JSON
  -h, --help        this help
`;

const OPTIONS = {
  root: { type: 'string' },
  app: { type: 'string' },
  method: { type: 'string', default: 'filter' },
  manager: { type: 'string' },
  format: { type: 'string', default: 'mermaid' },
  'cache-dir': { type: 'string' },
  json: { type: 'boolean', default: false },
  help: { type: 'boolean', short: 'h', default: false },
};

const COMMANDS = {
  summary: { positionals: ['ROOT?'], run: summary },
  models: { positionals: ['ROOT?'], run: listModels },
  lookup: { positionals: ['MODEL', 'PATH'], run: lookup },
  complete: { positionals: ['MODEL', 'PREFIX'], run: complete },
  members: { positionals: ['MODEL', 'RECEIVER', 'PREFIX?'], run: members },
  target: { positionals: ['VALUE'], run: target },
  origin: { positionals: ['MODULE', 'SYMBOL'], run: origin },
  graph: { positionals: ['ROOT?'], run: graph },
};

function out(text) {
  process.stdout.write(text.endsWith('\n') ? text : `${text}\n`);
}

function openFor(addon, ctx, root) {
  const opened = openWorkspace(addon, root, { cacheDir: ctx.values['cache-dir'] });
  for (const note of opened.notes) process.stderr.write(`ormsight: ${note}\n`);
  return opened;
}

function requireModel(addon, label) {
  const labels = (doc(addon.nativeListRelationTargets()) ?? []).map((t) => t.label);
  if (labels.includes(label)) return;
  const near = closestLabels(labels, label);
  throw new UsageError(`unknown model ${label}${near.length ? `; did you mean ${near.join(', ')}?` : ''}`);
}

function requireMethod(method) {
  if (!METHODS.includes(method)) throw new UsageError(`unknown method ${method}; one of ${METHODS.join(', ')}`);
}

async function summary(addon, ctx, [root = EXAMPLES]) {
  const opened = openFor(addon, ctx, root);
  const models = collectModels(addon);
  const merged = await opened.settle;
  if (ctx.values.json) {
    out(JSON.stringify({ root, from: opened.from, summary: opened.summary, timings: opened.timings, models }));
    return 0;
  }
  const s = opened.summary;
  const lines = [`ormsight: ${path.resolve(root)}`];
  lines.push(`  state from ${opened.from === 'cache' ? 'cached surface index' : 'Python sources'}` +
    (opened.from === 'cache' ? (merged ? ', sources merged in the background' : '') : ''));
  if (opened.from === 'sources') {
    lines.push(`  files parsed: ${s.parsedFileCount}, failed to parse: ${s.parseFailureCount}`);
  }
  lines.push(`  models: ${s.modelCount} (${s.directModelCount} direct, ${s.expandedModelCount} through base classes), ` +
    `field entries: ${s.fieldCount}, relation edges: ${s.edgeCount}`);
  lines.push(`  timings: ${Object.entries(opened.timings).map(([k, v]) => `${k} ${v.toFixed(1)} ms`).join(', ')}`);
  const byApp = new Map();
  for (const m of models) {
    if (!byApp.has(m.app)) byApp.set(m.app, []);
    byApp.get(m.app).push(m);
  }
  for (const [app, list] of byApp) {
    lines.push('', `${app || '(no app label)'}:`);
    for (const m of list) {
      const plain = m.fields.filter((f) => f.memberKind === 'field').length;
      const rel = m.fields.filter((f) => f.memberKind === 'relation').map((f) => `${f.name} -> ${f.target ?? '?'}`);
      const rev = m.fields.filter((f) => f.memberKind === 'reverse_relation').map((f) => f.name);
      let line = `  ${m.label}: ${plain} fields`;
      if (rel.length) line += `; relations ${rel.join(', ')}`;
      if (rev.length) line += `; reverse ${rev.join(', ')}`;
      lines.push(line);
    }
  }
  if (opened.from === 'sources' && s.parseFailureCount > 0) {
    lines.push('', 'files that failed to parse:');
    const snapshot = opened.snapshot ?? addon.snapshotPythonSources(root);
    for (const e of snapshot.entries) {
      const full = path.join(root, e.relativePath);
      if (addon.parseModuleJson(root, full) === null) lines.push(`  ${e.relativePath}`);
    }
  }
  out(lines.join('\n'));
  return 0;
}

async function listModels(addon, ctx, [root = EXAMPLES]) {
  const opened = openFor(addon, ctx, root);
  const models = collectModels(addon, { app: ctx.values.app });
  await opened.settle;
  if (ctx.values.json) {
    out(JSON.stringify(models));
    return 0;
  }
  const lines = [];
  for (const m of models) {
    lines.push(`${m.label}  (${m.filePath || m.module}${m.line ? `:${m.line}` : ''})`);
    for (const f of m.fields) {
      const arrow = f.memberKind === 'field' ? '' : ` ${f.memberKind === 'relation' ? '->' : '<-'} ${f.target ?? '?'}`;
      lines.push(`  ${f.name}: ${f.kind}${arrow}`);
    }
  }
  out(lines.length ? lines.join('\n') : 'no models');
  return 0;
}

function answer(ctx, buffer, render) {
  const value = doc(buffer);
  if (ctx.values.json) out(buffer === null ? 'null' : buffer.toString('utf8'));
  else out(render(value));
  return value;
}

async function lookup(addon, ctx, [model, lookupPath]) {
  requireMethod(ctx.values.method);
  openFor(addon, ctx, ctx.values.root ?? EXAMPLES);
  requireModel(addon, model);
  const r = answer(ctx, addon.nativeResolveLookupPath(model, lookupPath, ctx.values.method), (v) => {
    if (!v.resolved) {
      return `${model}: ${lookupPath} does not resolve (${v.reason}${v.missingSegment ? ` at ${v.missingSegment}` : ''})`;
    }
    const chain = v.resolvedSegments.map((s) => `${s.modelLabel}.${s.name} (${s.fieldKind})`).join(' -> ');
    const lines = [`${model}: ${lookupPath} resolves`, `  path: ${chain}`];
    if (v.lookupOperator) lines.push(`  lookup: ${v.lookupOperator}`);
    if (v.terminalType) {
      lines.push(`  value type: ${v.terminalType.pythonType}${v.terminalType.isTransformed ? ` (${v.terminalType.outputFieldKind})` : ''}`);
      if (v.terminalType.operandPythonType) lines.push(`  operand type: ${v.terminalType.operandPythonType}`);
    }
    return lines.join('\n');
  });
  return r.resolved ? 0 : 1;
}

async function complete(addon, ctx, [model, prefix]) {
  requireMethod(ctx.values.method);
  openFor(addon, ctx, ctx.values.root ?? EXAMPLES);
  requireModel(addon, model);
  const r = answer(ctx, addon.nativeListLookupPathCompletions(model, prefix, ctx.values.method), (v) => {
    if (!v.resolved) return `no completions (${v.reason})`;
    if (!v.items.length) return 'no completions';
    return v.items.map((i) => `${i.name}  ${i.fieldKind}${i.relatedModelLabel ? ` -> ${i.relatedModelLabel}` : ''}`).join('\n');
  });
  return r.resolved && r.items.length ? 0 : 1;
}

async function members(addon, ctx, [model, receiver, prefix]) {
  if (!RECEIVERS.includes(receiver)) throw new UsageError(`unknown receiver ${receiver}; one of ${RECEIVERS.join(', ')}`);
  openFor(addon, ctx, ctx.values.root ?? EXAMPLES);
  requireModel(addon, model);
  const r = answer(ctx, addon.nativeListOrmMemberCompletions(model, receiver, prefix, ctx.values.manager), (v) =>
    v.items.map((m) => `${m.name}${m.signature?.startsWith('(') ? m.signature : ''}  [${m.memberKind}${m.returnKind ? ` -> ${m.returnKind}` : ''}${m.returnModelLabel ? ` ${m.returnModelLabel}` : ''}]  ${m.detail}`).join('\n') || 'no members');
  return r.items.length ? 0 : 1;
}

async function target(addon, ctx, [value]) {
  openFor(addon, ctx, ctx.values.root ?? EXAMPLES);
  const r = answer(ctx, addon.nativeResolveRelationTarget(value), (v) => {
    if (v.resolved) return `${value} -> ${v.target.label} (${v.matchKind}; ${v.target.filePath}:${v.target.line})`;
    const c = v.candidates?.length ? `; candidates ${v.candidates.map((t) => t.label).join(', ')}` : '';
    return `${value} does not name one model (${v.reason}${c})`;
  });
  return r.resolved ? 0 : 1;
}

async function origin(addon, ctx, [moduleName, symbol]) {
  const opened = openFor(addon, ctx, ctx.values.root ?? EXAMPLES);
  await opened.settle;  // module facts come with the sources
  const r = answer(ctx, addon.nativeResolveExportOrigin(moduleName, symbol), (v) => {
    if (v === null) return `${moduleName}: no such module`;
    if (!v.resolved) return `${moduleName}.${symbol} is not resolved (via ${v.viaModules.join(' -> ')})`;
    const where = v.originFilePath ? ` at ${v.originFilePath}:${v.originLine}` : '';
    return `${moduleName}.${symbol} comes from ${v.originModule}.${v.originSymbol}${where} ` +
      `(${v.resolutionKind}; via ${v.viaModules.join(' -> ')})`;
  });
  return r && r.resolved ? 0 : 1;
}

async function graph(addon, ctx, [root = EXAMPLES]) {
  const opened = openFor(addon, ctx, root);
  const models = collectModels(addon, { app: ctx.values.app });
  await opened.settle;
  const format = ctx.values.format;
  if (format === 'mermaid') out(toMermaid(models));
  else if (format === 'dot') out(toDot(models));
  else if (format === 'svg') out(toSvg(models));
  else throw new UsageError(`unknown format ${format}; one of mermaid, dot, svg`);
  return 0;
}

// Lookup paths such as -created__year start with a dash; anything that looks like one rather
// than like an option is taken as a positional argument.
function separatePaths(argv) {
  const known = new Set(['-h']);
  const paths = argv.filter((a) => /^-[A-Za-z_][A-Za-z0-9_]+$/.test(a) && !known.has(a));
  if (!paths.length || argv.includes('--')) return argv;
  return [...argv.filter((a) => !paths.includes(a)), '--', ...paths];
}

async function main(argv) {
  let parsed;
  try {
    parsed = parseArgs({ args: separatePaths(argv), options: OPTIONS, allowPositionals: true });
  } catch (e) {
    process.stderr.write(`ormsight: ${e.message}\n${USAGE}`);
    return 2;
  }
  if (parsed.values.help) {
    out(USAGE);
    return 0;
  }
  let [name, ...rest] = parsed.positionals;
  if (!name || !COMMANDS[name]) {
    // `ormsight [ROOT]` is the summary of ROOT.
    if (name !== undefined) rest = [name, ...rest];
    name = 'summary';
  }
  const command = COMMANDS[name];
  const required = command.positionals.filter((p) => !p.endsWith('?')).length;
  if (rest.length < required || rest.length > command.positionals.length) {
    process.stderr.write(`ormsight: ${name} takes ${command.positionals.join(' ')}\n${USAGE}`);
    return 2;
  }
  const addon = require('../index.js');
  try {
    return await command.run(addon, parsed, rest);
  } catch (e) {
    process.stderr.write(`ormsight: ${e.message}\n`);
    return e.exitCode ?? 2;
  }
}

main(process.argv.slice(2)).then((code) => {
  process.exitCode = code;
});
