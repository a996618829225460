'use strict';
// ORM008: a relation field whose string target (`ForeignKey("accounts.Projectt", ...)`) names
// no registered model. Django refuses such a field when the project starts (fields.E300). It
// is reported only where the registry is closed: the django analysis, with nothing it could
// not read (every installed app, the settings and every base class found), so that a label
// missing from it is missing from Django's too. Labels compare as Django compares them: the
// app label exactly, the model name in any case.
const { suggestion } = require('./suggest.js');
const { toUtf16 } = require('./positions.js');

function parse(buffer) {
  if (buffer === null || buffer === undefined || buffer instanceof Error) return null;
  return JSON.parse(buffer.toString('utf8'));
}

const UNKNOWN_TARGET = /^\d+ relations? points? at \S+, which is not a registered model$/;
const LABEL = /^(?:([A-Za-z_]\w*)\.)?([A-Za-z_]\w*)$/;

function createTargetJudge(addon, { faithful = false, root = null } = {}) {
  let registry;
  function closedRegistry() {
    if (registry !== undefined) return registry;
    const info = addon.nativeStateInfo?.();
    // The analysis lists the unknown targets among what it could not resolve; they are what
    // this rule reports, not a sign that the registry is open.
    const open = (info?.problems ?? []).filter((p) => !UNKNOWN_TARGET.test(p));
    if (!faithful || !info || info.analysis !== 'django' || open.length) {
      registry = null;
      return registry;
    }
    const targets = parse(addon.nativeListRelationTargets()) ?? [];
    registry = { labels: targets.map((t) => t.label), lower: new Set(targets.map((t) => t.label.toLowerCase())),
      files: new Set(targets.map((t) => t.filePath)) };
    return registry;
  }

  // Whether `file` (as the engine names it) declares models: only those are read for the rule.
  const declaresModels = (file) => Boolean(closedRegistry()?.files.has(file));

  // The facts of a module of the workspace, read from disk.
  const factsOf = (file) => (root ? parse(addon.parseModuleJson(root, file)) : null);

  // The string literal holding `value` on or after the field's line, as a character range.
  function literalAt(lines, line, value) {
    for (let l = line; l < Math.min(lines.length, line + 6); l++) {
      const text = lines[l - 1] ?? '';
      for (const q of ['"', "'"]) {
        const at = text.indexOf(`${q}${value}${q}`);
        if (at >= 0) {
          const column = [...text.slice(0, at + 1)].length;
          return { line: l, column, endLine: l, endColumn: column + [...value].length };
        }
      }
    }
    return null;
  }

  // Findings of one module from its facts and text lines (findings as the judge makes them).
  function judgeTargets(facts, lines, codes) {
    const reg = closedRegistry();
    if (!reg || !facts || (codes && !codes.has('ORM008'))) return [];
    const out = [];
    for (const f of facts.pendingFields ?? []) {
      if (!f.isRelation || f.relatedModelRefKind !== 'string' || !f.appLabel) continue;
      const value = f.relatedModelRefValue ?? '';
      const m = LABEL.exec(value);
      if (!m || value === 'self') continue;
      const label = `${m[1] ?? f.appLabel}.${m[2]}`;
      if (reg.lower.has(label.toLowerCase())) continue;
      const at = literalAt(lines, f.line, value);
      if (!at) continue;
      // What the user means is matched in the form written: `Projectt` against object names.
      const names = m[1] ? reg.labels : reg.labels.filter((l) => l.startsWith(`${f.appLabel}.`)).map((l) => l.split('.')[1]);
      const hint = suggestion(value, names);
      out.push({ ...at, utf16Column: toUtf16(lines[at.line - 1], at.column), utf16EndColumn: toUtf16(lines[at.line - 1], at.endColumn),
        code: 'ORM008',
        message: `${f.fieldKind} ${f.modelLabel}.${f.name} names '${value}', which is not a registered model${hint ? ` (did you mean '${hint.to}'?)` : ''}`,
        ...(hint ? { suggestion: hint } : {}) });
    }
    return out;
  }

  return { judgeTargets, declaresModels, factsOf };
}

module.exports = { createTargetJudge };
