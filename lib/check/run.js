'use strict';
// `ormsight check [PATH...]`: the linter. Reads [tool.ormsight], installs the analysis of the
// workspace, judges the ORM call sites of every module (or of the PATHs given) and prints
// the findings. Exit 1 when something was found, 0 when not, 2 on usage errors.
const fs = require('node:fs');
const path = require('node:path');
const { UsageError } = require('../cli/errors.js');
const { readConfig, mergeSettings, ConfigError } = require('./config.js');
const { checkSelectors, enabledCodes } = require('./rules.js');
const { createJudge } = require('./judge.js');
const { createTargetJudge } = require('./targets.js');
const { applyNoqa } = require('./noqa.js');
const { render, sortFindings } = require('./formats.js');
const { initAnalysis, hasCallSites } = require('./analysis.js');
const { resolveEnvironment } = require('../cli/environment.js');
const { splitLines } = require('./positions.js');
const { excluder } = require('./exclude.js');
const { writeBaseline, newFindings } = require('./baseline.js');
const { readDeclared, SourceError } = require('./source.js');

const list = (value) => (value === undefined ? undefined : value.split(',').map((s) => s.trim()).filter(Boolean));

// The settings of a run: the file's, overridden by the command line's.
function settingsFor(root, values) {
  let fileConfig;
  try {
    fileConfig = readConfig(root);
  } catch (e) {
    if (e instanceof ConfigError) throw new UsageError(e.message);
    throw e;
  }
  const overrides = {
    settings: values.settings,
    pythonPaths: (values['python-path'] ?? []).map((p) => path.resolve(p)),
    select: list(values.select),
    ignore: list(values.ignore),
    exclude: values.exclude,
  };
  try {
    if (overrides.select) checkSelectors(overrides.select, '--select');
    if (overrides.ignore) checkSelectors(overrides.ignore, '--ignore');
  } catch (e) {
    throw new UsageError(e.message, 'check');
  }
  return mergeSettings(fileConfig, overrides);
}

// The Python files to check: the workspace's, or those under the PATHs given.
function filesToCheck(root, entries, paths) {
  const all = entries.map((e) => path.join(root, e.relativePath));
  if (!paths.length) return all;
  const chosen = new Set();
  for (const p of paths) {
    if (p === '') throw new UsageError('PATH is empty', 'check');
    const full = path.resolve(p);
    const stat = fs.statSync(full, { throwIfNoEntry: false });
    if (!stat) throw new UsageError(`${p}: no such file or directory`);
    const rel = path.relative(root, full);
    if (rel.startsWith('..') || path.isAbsolute(rel)) throw new UsageError(`${p} is outside the workspace ${root} (give --root)`);
    if (stat.isDirectory()) {
      for (const f of all) if (f === full || f.startsWith(full + path.sep)) chosen.add(f);
    } else {
      chosen.add(full);
    }
  }
  return [...chosen].sort();
}

// The engine reads a UTF-8 module itself; its text is read here only when there is a finding
// (for noqa comments and UTF-16 columns), which most modules do not have. A module declaring
// another encoding is decoded here and handed over as text. Throws a SourceError for a
// module whose encoding cannot be decoded.
function checkFile(addon, judge, file, codes, targets = null) {
  const { text } = readDeclared(file);
  const buffer = addon.nativeOrmCallSites(file, text);
  if (buffer === null) throw new Error('no analysis installed');
  if (buffer instanceof Error) throw buffer;
  const doc = JSON.parse(buffer.toString('utf8'));
  let lines = null;
  const linesOf = () => (lines ??= splitLines(text ?? fs.readFileSync(file, 'utf8')));
  const findings = judge.judge(doc, linesOf, codes);
  // Relation targets are read from the module's facts, for the modules that declare models.
  if (targets?.declaresModels(file) && text === null) {
    const made = targets.judgeTargets(targets.factsOf(file), linesOf(), codes);
    if (made.length) {
      findings.push(...made);
      findings.sort((a, b) => a.line - b.line || a.column - b.column || (a.code < b.code ? -1 : 1));
    }
  }
  return findings.length ? applyNoqa(findings, linesOf()).map((f) => ({ file, ...f })) : [];
}

// Applies the fixes with one reading (a single name within two edits of the one written)
// where the text under the finding is still that name; files in another encoding than UTF-8
// are left alone. Returns the findings fixed.
function applyFixes(findings) {
  const byFile = new Map();
  for (const f of findings) {
    if (!f.suggestion?.unique || f.line !== f.endLine) continue;
    if (!byFile.has(f.file)) byFile.set(f.file, []);
    byFile.get(f.file).push(f);
  }
  const fixed = [];
  for (const [file, list] of byFile) {
    if (readDeclared(file).text !== null) continue;
    const text = fs.readFileSync(file, 'utf8');
    const eol = /\r\n|\r|\n/g;
    const breaks = text.match(eol) ?? [];
    const lines = text.split(eol);
    // Right to left, so that each edit leaves the columns of the others as they were.
    list.sort((a, b) => b.line - a.line || b.column - a.column);
    let lastLine = -1;
    let lastColumn = Infinity;
    for (const f of list) {
      const chars = [...lines[f.line - 1]];
      if (chars.slice(f.column, f.endColumn).join('') !== f.suggestion.from) continue;
      if (f.line === lastLine && f.endColumn > lastColumn) continue;  // overlapping: one at a time
      chars.splice(f.column, f.endColumn - f.column, ...f.suggestion.to);
      lines[f.line - 1] = chars.join('');
      lastLine = f.line;
      lastColumn = f.column;
      fixed.push(f);
    }
    fs.writeFileSync(file, lines.map((l, i) => l + (breaks[i] ?? '')).join(''));
  }
  return fixed.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0) || a.line - b.line || a.column - b.column);
}

async function check(addon, ctx, paths) {
  const root = path.resolve(ctx.root);
  if (!fs.statSync(root, { throwIfNoEntry: false })?.isDirectory()) throw new UsageError(`${ctx.root}: no such directory`);
  const settings = settingsFor(root, ctx.values);
  if (!hasCallSites(addon)) throw new UsageError('this build of the addon cannot find ORM call sites (nativeOrmCallSites); rebuild it');
  ctx.progress.show(`scanning ${root}`);
  const snapshot = addon.snapshotPythonSources(root);
  if (!snapshot.entries.length) throw new UsageError(`${root}: no Python files here (give the Django project's directory with --root)`);
  const excluded = excluder(settings.exclude);
  const files = filesToCheck(root, snapshot.entries, paths).filter((f) => !excluded(path.relative(root, f)));
  ctx.progress.show(`analysing ${snapshot.entries.length} Python files`);
  // The python paths as every command settles them (a missing one is said, not fatal).
  const analysis = ctx.analysis?.analysis ?? 'django';
  const environment = resolveEnvironment(root,
    { pythonPaths: settings.pythonPaths, discovery: !ctx.values['no-python-discovery'], analysis });
  for (const note of environment.notes) ctx.note(note);
  const { faithful } = initAnalysis(addon, root,
    { analysis, pythonPaths: environment.pythonPaths, settingsModule: settings.settings });
  if (!faithful) ctx.note('the declared-fields analysis: checking only what the declared fields make certain');
  const judge = createJudge(addon, { faithful, root });
  const targets = createTargetJudge(addon, { faithful, root });
  const codes = enabledCodes(settings);
  const findings = [];
  for (const [i, file] of files.entries()) {
    if (i % 200 === 0) ctx.progress.show(`checking ${i}/${files.length} files`);
    try {
      findings.push(...checkFile(addon, judge, file, codes, targets));
    } catch (e) {
      if (!(e instanceof SourceError)) throw e;
      ctx.note(`${path.relative(root, file)}: not checked: ${e.message}`);
    }
  }
  ctx.progress.clear();
  if (ctx.values.fix) {
    const fixed = applyFixes(findings);
    for (const f of fixed) ctx.out(`${path.relative(process.cwd(), f.file)}:${f.line}:${f.column + 1}: ${f.code} fixed: '${f.suggestion.from}' -> '${f.suggestion.to}'`);
    if (fixed.length) {
      // What is left is judged again from the files as they are now.
      const files = [...new Set(fixed.map((f) => f.file))];
      const done = new Set(fixed);
      const kept = findings.filter((f) => !files.includes(f.file) && !done.has(f));
      for (const file of files) kept.push(...checkFile(addon, judge, file, codes, targets));
      findings.length = 0;
      findings.push(...kept);
    }
  }
  let reported = sortFindings(findings);
  const baseline = ctx.values.baseline;
  if (baseline !== undefined) {
    if (!fs.existsSync(baseline)) {
      const n = writeBaseline(baseline, root, reported);
      ctx.note(`wrote ${baseline} with ${reported.length} finding${reported.length === 1 ? '' : 's'} (${n} distinct); later runs report only new ones`);
      reported = [];
    } else {
      try {
        reported = newFindings(baseline, root, reported);
      } catch (e) {
        throw new UsageError(`--baseline ${baseline}: ${e instanceof SyntaxError ? 'not JSON' : e.message}`);
      }
    }
  }
  const format = ctx.values.format ?? 'text';
  const output = render(format, reported, { cwd: process.cwd(), version: require('../../package.json').version });
  if (output) ctx.out(output);
  return reported.length ? 1 : 0;
}

module.exports = { check, checkFile, settingsFor };
