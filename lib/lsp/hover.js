'use strict';
// Hover on a lookup segment, an ORM member or a relation target: what it resolves to, the
// field's kind and Python type, and where it is defined.
const path = require('node:path');
const { parse, contextAt, classTargetAt, segmentsOf } = require('./context.js');
const { rangeOf } = require('./completion.js');
const { callSignature } = require('../cli/ranking.js');

function where(root, filePath, line) {
  if (!filePath) return null;
  const rel = path.relative(root, path.resolve(root, filePath));
  return `${rel}${line ? `:${line}` : ''}`;
}

// The resolution of a lookup path up to the segment under the cursor, with that segment.
function resolveSegment(addon, ctx) {
  const s = segmentsOf(ctx);
  const sub = s.segments.slice(0, s.index + 1).join('__');
  const r = parse(addon.nativeResolveLookupPath(ctx.model, sub, ctx.engineMethod));
  const name = s.segments[s.index];
  const segment = r?.resolved ? r.resolvedSegments[r.resolvedSegments.length - 1] : null;
  return { r, name, segment, start: s.start, end: s.start + name.length };
}

function lookupHover(addon, root, ctx) {
  const { r, name, segment } = resolveSegment(addon, ctx);
  if (!r) return null;
  if (!r.resolved) {
    return `\`${name}\`: does not resolve on \`${ctx.model}\` (${r.reason}${r.missingSegment ? ` at \`${r.missingSegment}\`` : ''})`;
  }
  const lines = [];
  if (r.lookupOperator && segment?.name !== name) {
    lines.push(`**lookup** \`${r.lookupOperator}\` on \`${segment.modelLabel}.${segment.name}\` (${segment.fieldKind})`);
    if (r.terminalType?.operandPythonType) lines.push(`operand: \`${r.terminalType.operandPythonType}\``);
  } else {
    const target = segment.relatedModelLabel ? ` → \`${segment.relatedModelLabel}\`` : '';
    lines.push(`**${segment.isRelation ? 'relation' : 'field'}** \`${segment.modelLabel}.${segment.name}\`: ${segment.fieldKind}${target}`);
    if (r.terminalType?.pythonType) lines.push(`Python type: \`${r.terminalType.pythonType}\``);
  }
  const at = where(root, segment.filePath, segment.line);
  if (at) lines.push(`defined at ${at}`);
  return lines.join('\n\n');
}

function memberHover(addon, root, ctx) {
  const m = parse(addon.nativeResolveOrmMember(ctx.model, ctx.receiver, ctx.name, ctx.manager ?? null));
  if (!m) return null;
  const returns = m.returnKind ? ` → ${m.returnKind}${m.returnModelLabel ? ` of \`${m.returnModelLabel}\`` : ''}` : '';
  const lines = [`**${m.memberKind}** \`${m.name}${m.signature?.startsWith('(') ? callSignature(m.signature) : ''}\` on \`${m.modelLabel}\` (${m.receiverKind})${returns}`];
  if (m.fieldKind) lines.push(`field: ${m.fieldKind}`);
  if (m.detail) lines.push(m.detail);
  const at = where(root, m.filePath, m.line);
  if (at) lines.push(`defined at ${at}`);
  return lines.join('\n\n');
}

function targetHover(addon, root, ctx) {
  const r = parse(addon.nativeResolveRelationTarget(ctx.text));
  if (!r) return null;
  if (!r.resolved) return ctx.fromClass ? null : `\`${ctx.text}\` does not name one model (${r.reason})`;
  const at = where(root, r.target.filePath, r.target.line);
  return `**model** \`${r.target.label}\` (${r.target.importPath})${at ? `\n\ndefined at ${at}` : ''}`;
}

function hover(addon, root, document, position) {
  const ctx = contextAt(addon, document, position) ?? classTargetAt(document, position);
  if (!ctx) return null;
  let value = null;
  let range = null;
  if (ctx.kind === 'lookup') {
    value = lookupHover(addon, root, ctx);
    const { start, end } = resolveSegment(addon, ctx);
    if (ctx.line === ctx.endLine) range = rangeOf(document, ctx.line, start, end);
  } else if (ctx.kind === 'member') {
    value = memberHover(addon, root, ctx);
    range = rangeOf(document, ctx.line, ctx.column, ctx.endColumn);
  } else if (ctx.kind === 'relation_target') {
    value = targetHover(addon, root, ctx);
    range = rangeOf(document, ctx.line, ctx.column, ctx.endColumn);
  }
  if (!value) return null;
  return { contents: { kind: 'markdown', value }, ...(range ? { range } : {}) };
}

module.exports = { hover, resolveSegment };
