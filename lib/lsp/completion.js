'use strict';
// Completion inside lookup paths (segment by segment across `__`), after `Model.objects.` and
// on querysets, related managers and instances, and of model labels in ForeignKey("...").
// Every list is marked incomplete so that the client asks again as the user types.
const { CompletionItemKind } = require('vscode-languageserver/node');
const { toUtf16 } = require('../check/positions.js');
const { parse, contextAt, lineText } = require('./context.js');
const { memberSortKeys, callSignature } = require('../cli/ranking.js');
const { segmentCandidates } = require('../cli/lookup_candidates.js');

const MEMBER_KINDS = {
  method: CompletionItemKind.Method, field: CompletionItemKind.Field, relation: CompletionItemKind.Reference,
  reverse_relation: CompletionItemKind.Reference, manager: CompletionItemKind.Module, property: CompletionItemKind.Property,
  classmethod: CompletionItemKind.Method, staticmethod: CompletionItemKind.Function,
};

function rangeOf(document, line, startColumn, endColumn) {
  const text = lineText(document, line - 1);
  return { start: { line: line - 1, character: toUtf16(text, startColumn) }, end: { line: line - 1, character: toUtf16(text, endColumn) } };
}

// Every candidate of the segment under the cursor, not only those starting with what was
// typed: the client filters them its own way (fuzzily: `bdg` finds `badge_key`) on
// `filterText`, and asks again as the user types since the list is incomplete.
function lookupItems(addon, document, ctx) {
  const sign = ctx.engineMethod === 'order_by' && ctx.prefix.startsWith('-') ? 1 : 0;
  const prefix = ctx.prefix.slice(sign);
  const cut = prefix.lastIndexOf('__');
  const typed = cut < 0 ? prefix : prefix.slice(cut + 2);
  const head = cut < 0 ? '' : prefix.slice(0, cut + 2);
  // The segment under the cursor runs to the next `__` or the end of the path.
  const rest = ctx.path.slice(ctx.prefix.length);
  const restEnd = rest.indexOf('__') < 0 ? rest.length : rest.indexOf('__');
  const line = ctx.line;
  const range = ctx.line === ctx.endLine
    ? rangeOf(document, line, ctx.cursorColumn - typed.length, ctx.cursorColumn + restEnd)
    : rangeOf(document, line, ctx.cursorColumn - typed.length, ctx.cursorColumn);
  const candidates = segmentCandidates(addon, ctx.model, head, ctx.engineMethod).items;
  // Where the segment typed is a whole field, the declared analysis also offers its lookups
  // joined to it (`title` offers `title__contains`), after the segment's own names.
  if (typed) {
    const joined = parse(addon.nativeListLookupPathCompletions(ctx.model, prefix, ctx.engineMethod))?.items ?? [];
    candidates.push(...joined.filter((i) => i.fieldKind === 'lookup_operator' && i.name.startsWith(`${typed}__`)));
  }
  const items = [];
  const seen = new Set();
  const add = (name, item) => {
    if (seen.has(name)) return;
    seen.add(name);
    items.push({ label: name, filterText: name, textEdit: { range, newText: name }, sortText: String(items.length).padStart(4, '0'), ...item });
  };
  if (cut < 0) {
    for (const a of ctx.annotations ?? []) add(a, { kind: CompletionItemKind.Variable, detail: 'annotation' });
  }
  for (const i of candidates) {
    const operator = i.fieldKind === 'lookup_operator';
    let detail;
    if (operator) detail = `lookup on ${i.fieldPath ?? i.modelLabel}`;
    else if (i.pkAlias) detail = `primary key: ${i.fieldKind} (${i.modelLabel})`;
    else if (i.attnameOf) detail = `column of ${i.attnameOf}: ${i.fieldKind} (${i.modelLabel})`;
    else detail = `${i.fieldKind}${i.relatedModelLabel ? ` -> ${i.relatedModelLabel}` : ''} (${i.modelLabel})`;
    add(i.name, {
      kind: operator ? CompletionItemKind.Operator : i.isRelation ? CompletionItemKind.Reference : CompletionItemKind.Field,
      detail,
    });
  }
  return items;
}

function memberItems(addon, document, ctx) {
  const range = rangeOf(document, ctx.line, ctx.column, ctx.endColumn);
  const answer = parse(addon.nativeListOrmMemberCompletions(ctx.model, ctx.receiver, ctx.prefix, ctx.manager ?? null));
  const items = answer?.items ?? [];
  const keys = memberSortKeys(items);
  return items.map((m) => ({
    label: m.name,
    kind: MEMBER_KINDS[m.memberKind] ?? CompletionItemKind.Property,
    detail: `${callSignature(m.signature) ?? ''}${m.returnKind ? ` -> ${m.returnKind}${m.returnModelLabel ? ` ${m.returnModelLabel}` : ''}` : ''}`.trim() || m.memberKind,
    documentation: m.detail || undefined,
    sortText: keys.get(m),
    filterText: m.name,
    textEdit: { range, newText: m.name },
  }));
}

function targetItems(addon, document, ctx) {
  const range = rangeOf(document, ctx.line, ctx.column, ctx.endColumn);
  const answer = parse(addon.nativeListRelationTargets(ctx.prefix)) ?? [];
  return answer.map((t) => ({
    label: t.label,
    kind: CompletionItemKind.Class,
    detail: t.importPath,
    filterText: t.label,
    textEdit: { range, newText: t.label },
  }));
}

function complete(addon, document, position) {
  const ctx = contextAt(addon, document, position);
  if (!ctx) return { isIncomplete: true, items: [] };
  let items = [];
  if (ctx.kind === 'lookup') items = lookupItems(addon, document, ctx);
  else if (ctx.kind === 'member') items = memberItems(addon, document, ctx);
  else if (ctx.kind === 'relation_target') items = targetItems(addon, document, ctx);
  return { isIncomplete: true, items };
}

module.exports = { complete, rangeOf };
