'use strict';
// Diagnostics of a buffer judged block by block: each top-level function or class body is
// handed to the engine with the other bodies emptied (line numbers kept), and its findings
// are kept while its text and the module's own lines stay the same. An edit inside one
// function then costs the call sites of that function, not of the whole module; and a
// syntax error being typed in one function leaves the others' diagnostics standing.
const { focusText, topLevelBlocks } = require('./focus.js');
const { parse } = require('./context.js');

function createBlockJudge(addon) {
  const caches = new Map();  // uri -> Map(key -> findings relative to the block's first line)

  function sitesIn(doc, keep) {
    return {
      sites: (doc?.sites ?? []).filter((s) => keep(s.line)),
      members: (doc?.members ?? []).filter((m) => keep(m.line)),
      ...(doc?.syntaxError && keep(doc.syntaxError.line) ? { syntaxError: doc.syntaxError } : {}),
    };
  }

  // Findings of `lines` (a module) with the judge; `uri` names its cache.
  function judgeByBlocks(judge, codes, uri, file, lines) {
    const blocks = topLevelBlocks(lines);
    const inBody = new Uint8Array(lines.length + 1);
    for (const b of blocks) for (let k = b.body + 1; k < b.end; k++) inBody[k] = 1;
    // The module's own lines, where they are (for the findings on them) and without their
    // positions (what every block's meaning depends on).
    const placed = lines.map((l, k) => (inBody[k] ? '' : l)).join('\n');
    const outside = lines.filter((_, k) => !inBody[k]).join('\n');
    const previous = caches.get(uri) ?? new Map();
    const next = new Map();
    const findings = [];
    const run = (cursor, keep) => {
      const doc = parse(addon.nativeOrmCallSites(file, focusText(lines, cursor, blocks)));
      return judge.judge(sitesIn(doc, keep), lines, codes);
    };

    const moduleKey = `m\0${placed}`;
    let own = previous.get(moduleKey);
    if (!own) own = run(-1, (line) => !inBody[line - 1]);
    next.set(moduleKey, own);
    findings.push(...own);

    for (const b of blocks) {
      if (b.end <= b.body + 1) continue;
      const key = `b\0${outside}\0${lines.slice(b.start, b.end).join('\n')}`;
      let relative = previous.get(key) ?? next.get(key);
      if (!relative) {
        relative = run(b.start, (line) => line - 1 > b.body && line - 1 < b.end)
          .map((f) => ({ ...f, line: f.line - b.start, endLine: f.endLine - b.start }));
      }
      next.set(key, relative);
      for (const f of relative) findings.push({ ...f, line: f.line + b.start, endLine: f.endLine + b.start });
    }
    caches.set(uri, next);
    return findings.sort((a, c) => a.line - c.line || a.column - c.column || (a.code < c.code ? -1 : a.code > c.code ? 1 : 0));
  }

  return { judgeByBlocks, forget: (uri) => caches.delete(uri), reset: () => caches.clear() };
}

module.exports = { createBlockJudge };
