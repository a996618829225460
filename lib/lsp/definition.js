'use strict';
// Go to definition of a field, relation or model named in a lookup path, an ORM member or a
// relation target.
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { toUtf16 } = require('../check/positions.js');
const { readSource } = require('../check/source.js');
const { parse, contextAt, classTargetAt } = require('./context.js');
const { resolveSegment } = require('./hover.js');

// An engine position (1-based line, character column) in a file, as an LSP location; the
// line's text comes from the open buffer when there is one.
function location(root, openText, filePath, line, column, length) {
  if (!filePath || !line) return null;
  const file = path.resolve(root, filePath);
  const uri = pathToFileURL(file).href;
  let text = openText(uri);
  if (text === null) {
    try {
      text = readSource(file);
    } catch {
      text = '';
    }
  }
  const lineText = text.split(/\r\n|\r|\n/)[line - 1] ?? '';
  const start = toUtf16(lineText, column ?? 0);
  const end = toUtf16(lineText, (column ?? 0) + length);
  return { uri, range: { start: { line: line - 1, character: start }, end: { line: line - 1, character: end } } };
}

function definition(addon, root, openText, document, position) {
  const ctx = contextAt(addon, document, position) ?? classTargetAt(document, position);
  if (!ctx) return null;
  if (ctx.kind === 'lookup') {
    const { r, segment, name } = resolveSegment(addon, ctx);
    if (!r?.resolved || !segment || (r.lookupOperator && segment.name !== name)) return null;
    return location(root, openText, segment.filePath, segment.line, segment.column, segment.name.length);
  }
  if (ctx.kind === 'member') {
    const m = parse(addon.nativeResolveOrmMember(ctx.model, ctx.receiver, ctx.name, ctx.manager ?? null));
    return m ? location(root, openText, m.filePath, m.line, m.column, m.name.length) : null;
  }
  if (ctx.kind === 'relation_target') {
    const r = parse(addon.nativeResolveRelationTarget(ctx.text));
    if (!r?.resolved) return null;
    return location(root, openText, r.target.filePath, r.target.line, r.target.column, 0);
  }
  return null;
}

module.exports = { definition };
