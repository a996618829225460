'use strict';
// The commands of the command line. Each takes (addon, ctx, args) where ctx holds the parsed
// option values, the workspace root, the output and the progress line; each returns the exit
// code (0 answered, 1 a negative answer) or throws a UsageError (exit 2).
const path = require('node:path');
const { openWorkspace } = require('./workspace.js');
const { analysisFor } = require('./environment.js');
const { notResolvedLines } = require('./problems.js');
const { collectModels, closestLabels, doc } = require('./models.js');
const { toMermaid, toDot, toSvg, MERMAID_LIMIT } = require('./graph.js');
const { withNullability } = require('./nullable.js');
const { UsageError } = require('./errors.js');
const { rankMembers, callSignature } = require('./ranking.js');
const { segmentCandidates, runtimeNames, orderLookupItems } = require('./lookup_candidates.js');

// Every command reads [tool.ormsight] and finds the Python environment the same way. Only
// `origin` needs the module facts that come with the sources; the other commands answer from a
// restored state as it is.
function openFor(addon, ctx, { loadSources = false } = {}) {
  const environment = analysisFor(ctx.root, ctx.values, ctx.analysis);
  for (const note of environment.notes) ctx.note(note);
  const opened = openWorkspace(addon, ctx.root,
    { cacheDir: ctx.values['cache-dir'], progress: ctx.progress, analysis: environment.analysis, loadSources });
  for (const note of opened.notes) ctx.note(note);
  opened.environment = environment.environment;
  return opened;
}

// Waits for the background load of a state restored from the cache, with the progress line up.
async function settle(ctx, opened) {
  const merged = await opened.settle;
  ctx.progress.clear();
  return merged;
}

function requireModel(addon, label) {
  const labels = (doc(addon.nativeListRelationTargets()) ?? []).map((t) => t.label);
  if (labels.includes(label)) return;
  const near = closestLabels(labels, label);
  throw new UsageError(`unknown model ${label}${near.length ? `; did you mean ${near.join(', ')}?` : ''}`);
}

// The models of the workspace, or of the app given with --app (an app without models is an
// error that lists the apps that have some).
function modelsFor(addon, ctx) {
  const all = collectModels(addon);
  const app = ctx.values.app;
  if (app === undefined) return all;
  const models = all.filter((m) => m.app === app);
  if (!models.length) {
    const apps = [...new Set(all.map((m) => m.app))].sort();
    throw new UsageError(`no app ${app} with models${apps.length ? `; apps: ${apps.join(', ')}` : ' (the workspace has none)'}`);
  }
  return models;
}

const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

async function summary(addon, ctx) {
  const root = ctx.root;
  const opened = openFor(addon, ctx);
  const models = modelsFor(addon, ctx);
  const merged = await settle(ctx, opened);
  if (ctx.values.json) {
    const info = addon.nativeStateInfo();
    ctx.out(JSON.stringify({ root, from: opened.from, analysis: info.analysis ?? 'declared', summary: opened.summary,
      timings: opened.timings, environment: opened.environment ?? null, problems: info.problems ?? [], models }));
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
  if (ctx.analysis?.analysis !== 'declared') lines.push(`  python environment: ${opened.environment ?? 'none found (give --python-path DIR)'}`);
  // Timings differ on every run; they are shown when asked for, so that the output can be compared.
  if (ctx.values.verbose) lines.push(`  timings: ${Object.entries(opened.timings).map(([k, v]) => `${k} ${v.toFixed(1)} ms`).join(', ')}`);
  if (!models.length) lines.push('', 'no Django models found');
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
      let line = `  ${m.label}: ${plural(plain, 'field')}`;
      if (rel.length) line += `; relations ${rel.join(', ')}`;
      if (rev.length) line += `; reverse ${rev.join(', ')}`;
      lines.push(line);
    }
  }
  lines.push(...notResolvedLines(addon.nativeStateInfo().problems ?? []));
  if (opened.from === 'sources' && s.parseFailureCount > 0) {
    lines.push('', 'files that failed to parse:');
    for (const e of opened.snapshot.entries) {
      const full = path.join(root, e.relativePath);
      if (addon.parseModuleJson(root, full) === null) lines.push(`  ${e.relativePath}`);
    }
  }
  ctx.out(lines.join('\n'));
  return 0;
}

async function listModels(addon, ctx) {
  const opened = openFor(addon, ctx);
  const models = modelsFor(addon, ctx);
  await settle(ctx, opened);
  if (ctx.values.json) {
    ctx.out(JSON.stringify(models));
    return models.length ? 0 : 1;
  }
  const lines = [];
  for (const m of models) {
    lines.push(`${m.label}  (${m.filePath || m.module}${m.line ? `:${m.line}` : ''})`);
    for (const f of m.fields) {
      const arrow = f.memberKind === 'field' ? '' : ` ${f.memberKind === 'relation' ? '->' : '<-'} ${f.target ?? '?'}`;
      lines.push(`  ${f.name}: ${f.kind}${arrow}`);
    }
  }
  ctx.out(lines.length ? lines.join('\n') : 'no Django models found');
  return models.length ? 0 : 1;
}

async function graph(addon, ctx) {
  const opened = openFor(addon, ctx);
  const models = modelsFor(addon, ctx);
  await settle(ctx, opened);
  const format = ctx.values.format ?? 'mermaid';
  const all = withNullability(collectModels(addon));
  const chosen = all.filter((m) => models.some((x) => x.label === m.label));
  if (format === 'mermaid') {
    const text = toMermaid(chosen, all);
    ctx.out(text);
    if (text.length > MERMAID_LIMIT) {
      ctx.note(`the Mermaid text is ${text.length} characters, more than the ${MERMAID_LIMIT} common renderers accept; ` +
        'draw one app with --app LABEL, or use --format svg');
    }
  } else if (format === 'dot') {
    ctx.out(toDot(chosen, all));
  } else {
    ctx.out(toSvg(chosen, all));
  }
  return models.length ? 0 : 1;
}

function answer(ctx, buffer, render) {
  const value = doc(buffer);
  if (ctx.values.json) ctx.out(buffer === null ? 'null' : buffer.toString('utf8'));
  else ctx.out(render(value));
  return value;
}

// A path that runs through a relation whose model could not be resolved is neither valid nor
// invalid: nothing is known past it. It has an exit code of its own, so that a script does not
// take it for a path that does not resolve.
const CANNOT_JUDGE = 3;
const unjudged = (v) => v && !v.resolved && v.reason === 'unresolved_target';

// An ordering path (`-created`) is only valid in order_by; without --method it means that one.
const methodFor = (ctx, lookupPath) => ctx.values.method ?? (lookupPath.startsWith('-') ? 'order_by' : 'filter');

async function lookup(addon, ctx, [model, lookupPath]) {
  const method = methodFor(ctx, lookupPath);
  openFor(addon, ctx);
  ctx.progress.clear();
  requireModel(addon, model);
  const r = answer(ctx, addon.nativeResolveLookupPath(model, lookupPath, method), (v) => {
    if (unjudged(v)) return `${model}: ${lookupPath} cannot be judged: ${v.message ?? `the model of ${v.missingSegment} is not known`}`;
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
  return r.resolved ? 0 : unjudged(r) ? CANNOT_JUDGE : 1;
}

// The engine's completions of `prefix` with `pk` and the attnames that start like its last
// segment, in the order the language server offers them.
function completionsOf(addon, model, prefix, method, items) {
  const path = method === 'order_by' && prefix.startsWith('-') ? prefix.slice(1) : prefix;
  const cut = path.lastIndexOf('__');
  const head = cut < 0 ? '' : path.slice(0, cut + 2);
  const typed = path.slice(head.length);
  const segment = items.filter((i) => !i.name.includes('__'));
  const extra = runtimeNames(addon, model, head, method, segmentCandidates(addon, model, head, method).items
    .filter((i) => !i.attnameOf && !i.pkAlias)).filter((i) => i.name.startsWith(typed));
  return [...orderLookupItems([...segment, ...extra]), ...items.filter((i) => i.name.includes('__'))];
}

async function complete(addon, ctx, [model, prefix]) {
  const method = methodFor(ctx, prefix);
  openFor(addon, ctx);
  ctx.progress.clear();
  requireModel(addon, model);
  const r = answer(ctx, addon.nativeListLookupPathCompletions(model, prefix, method), (v) => {
    if (unjudged(v)) {
      // The completion does not say which relation it is; a path one step past its head does.
      const head = prefix.replace(/^-/, '').split('__').slice(0, -1).join('__');
      const at = doc(addon.nativeResolveLookupPath(model, `${head}__pk`, method));
      return `cannot be judged: ${at?.message ?? 'a relation on the path leads to a model that is not known'}`;
    }
    if (!v.resolved) return `no completions (${v.reason})`;
    const items = completionsOf(addon, model, prefix, method, v.items);
    if (!items.length) return 'no completions';
    const note = (i) => (i.pkAlias ? ' (primary key)' : i.attnameOf ? ` (column of ${i.attnameOf})` : '');
    return items.map((i) => `${i.name}  ${i.fieldKind}${i.relatedModelLabel ? ` -> ${i.relatedModelLabel}` : ''}${note(i)}`).join('\n');
  });
  if (unjudged(r)) return CANNOT_JUDGE;
  return r.resolved && completionsOf(addon, model, prefix, method, r.items).length ? 0 : 1;
}

async function members(addon, ctx, [model, receiver, prefix]) {
  openFor(addon, ctx);
  ctx.progress.clear();
  requireModel(addon, model);
  const r = answer(ctx, addon.nativeListOrmMemberCompletions(model, receiver, prefix, ctx.values.manager), (v) =>
    rankMembers(v.items).map((m) => `${m.name}${m.signature?.startsWith('(') ? callSignature(m.signature) : ''}  [${m.memberKind}${m.returnKind ? ` -> ${m.returnKind}` : ''}${m.returnModelLabel ? ` ${m.returnModelLabel}` : ''}]  ${m.detail}`).join('\n') || 'no members');
  return r.items.length ? 0 : 1;
}

async function target(addon, ctx, [value]) {
  openFor(addon, ctx);
  ctx.progress.clear();
  const r = answer(ctx, addon.nativeResolveRelationTarget(value), (v) => {
    if (v.resolved) return `${value} -> ${v.target.label} (${v.matchKind}; ${v.target.filePath}:${v.target.line})`;
    const c = v.candidates?.length ? `; candidates ${v.candidates.map((t) => t.label).join(', ')}` : '';
    return `${value} does not name one model (${v.reason}${c})`;
  });
  return r.resolved ? 0 : 1;
}

async function origin(addon, ctx, [moduleName, symbol]) {
  const opened = openFor(addon, ctx, { loadSources: true });
  await settle(ctx, opened);  // module facts come with the sources
  const known = doc(addon.nativeResolveModule(moduleName));
  if (!known?.resolved) throw new UsageError(`no such module ${moduleName} in ${ctx.root}`);
  const r = answer(ctx, addon.nativeResolveExportOrigin(moduleName, symbol), (v) => {
    if (!v.resolved) return `${moduleName}.${symbol} is not resolved (via ${v.viaModules.join(' -> ')})`;
    const where = v.originFilePath ? ` at ${v.originFilePath}:${v.originLine}` : '';
    return `${moduleName}.${symbol} comes from ${v.originModule}.${v.originSymbol}${where} ` +
      `(${v.resolutionKind}; via ${v.viaModules.join(' -> ')})`;
  });
  return r?.resolved ? 0 : 1;
}

const { check } = require('../check/run.js');

async function lsp(addon, ctx) {
  const { startServer } = require('../lsp/server.js');
  return startServer(addon, ctx);
}

module.exports = { summary, models: listModels, graph, lookup, complete, members, target, origin, check, lsp };
