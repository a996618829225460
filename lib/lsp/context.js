'use strict';
// What the cursor stands in, asked of the engine, with the positions converted: LSP counts
// UTF-16 code units, the engine Unicode characters.
const { fileURLToPath } = require('node:url');
const { fromUtf16 } = require('../check/positions.js');
const { ENGINE_METHOD } = require('../check/judge.js');
const { focusText } = require('./focus.js');

function parse(buffer) {
  if (buffer === null || buffer === undefined) return null;
  if (buffer instanceof Error) return null;
  return JSON.parse(buffer.toString('utf8'));
}

function lineText(document, line) {
  const text = document.getText({ start: { line, character: 0 }, end: { line: line + 1, character: 0 } });
  return text.replace(/\r?\n$/, '');
}

function filePathOf(uri) {
  return uri.startsWith('file:') ? fileURLToPath(uri) : null;
}

// The engine's context at an LSP position, or null.
function contextAt(addon, document, position) {
  const file = filePathOf(document.uri);
  if (!file || typeof addon.nativeOrmContextAt !== 'function') return null;
  const column = fromUtf16(lineText(document, position.line), position.character);
  const text = focusText(document.getText().split(/\r?\n/), position.line);
  const ctx = parse(addon.nativeOrmContextAt(file, text, position.line + 1, column));
  if (!ctx) return null;
  ctx.cursorColumn = column;
  ctx.engineMethod = ENGINE_METHOD[ctx.lookupMethod] ?? (ctx.lookupMethod === undefined ? undefined : 'filter');
  return ctx;
}

// A model class given to a relation field (`ForeignKey(Project, ...)`, `to=accounts.Project`)
// under the cursor, as a relation-target context naming the class; the engine's context finder
// knows string targets only. Read from the line alone: a class on a line of its own below the
// call is not seen.
const RELATION_CLASS = /\b(?:ForeignKey|OneToOneField|ManyToManyField|ParentalKey|ParentalManyToManyField)\(\s*(?:to\s*=\s*)?((?:[A-Za-z_]\w*\.)*([A-Za-z_]\w*))\s*[,)]?/g;
function classTargetAt(document, position) {
  const text = lineText(document, position.line);
  const column = fromUtf16(text, position.character);
  for (const m of text.matchAll(RELATION_CLASS)) {
    const start = [...text.slice(0, m.index + m[0].indexOf(m[1]))].length;
    const end = start + [...m[1]].length;
    const nameStart = end - [...m[2]].length;
    if (column < nameStart || column > end) continue;
    return { kind: 'relation_target', text: m[2], line: position.line + 1, endLine: position.line + 1, column: nameStart, endColumn: end, fromClass: true };
  }
  return null;
}

// The path segments of a lookup context, with the one under the cursor: a leading `-` of an
// ordering is not part of the first segment.
function segmentsOf(ctx) {
  const sign = ctx.engineMethod === 'order_by' && ctx.path.startsWith('-') ? 1 : 0;
  const path = ctx.path.slice(sign);
  const segments = path.split('__');
  const offset = ctx.line === ctx.endLine ? ctx.cursorColumn - ctx.column - sign : path.length;
  let at = 0;
  let index = segments.length - 1;
  for (let i = 0; i < segments.length; i++) {
    if (offset <= at + segments[i].length) {
      index = i;
      break;
    }
    at += segments[i].length + 2;
  }
  return { sign, path, segments, index, start: ctx.column + sign + segments.slice(0, index).reduce((n, s) => n + s.length + 2, 0) };
}

module.exports = { parse, contextAt, classTargetAt, segmentsOf, lineText, filePathOf };
