'use strict';
// The names that may come next in a lookup path, as the command line and the language server
// offer them: the engine's listing, plus `pk` and the attnames of single-valued relations
// (`author_id`), which Django takes in a lookup but the listing leaves out, each offered only
// where the engine resolves it at that point of the path (the django analysis does, the
// declared one does not). One order everywhere: fields, then relations, then lookups.

function parse(buffer) {
  if (buffer === null || buffer === undefined || buffer instanceof Error) return null;
  return JSON.parse(buffer.toString('utf8'));
}

// `pk` and the attnames after `head` (a path ending in `__`, or ''), as listing items.
function runtimeNames(addon, model, head, method, items) {
  const listed = new Set(items.map((i) => i.name));
  const relations = items.filter((i) => i.isRelation && i.fieldKind !== 'lookup_operator' && i.relationDirection === 'forward' &&
    !/ManyToMany/.test(i.fieldKind ?? ''));
  const candidates = [{ name: 'pk' }, ...relations.map((r) => ({ name: `${r.name}_id`, of: r }))];
  const out = [];
  for (const c of candidates) {
    if (listed.has(c.name)) continue;
    const r = parse(addon.nativeResolveLookupPath(model, `${head}${c.name}`, method));
    if (!r?.resolved || r.lookupOperator) continue;
    const s = r.resolvedSegments[r.resolvedSegments.length - 1];
    out.push({ name: c.name, modelLabel: s.modelLabel, relatedModelLabel: null, filePath: s.filePath, line: s.line,
      column: s.column, fieldKind: s.fieldKind, isRelation: false, fieldPath: null, relationDirection: null,
      source: s.source, attnameOf: c.of?.name ?? null, pkAlias: c.name === 'pk' });
  }
  return out;
}

// 0 fields (attnames and `pk` included), 1 relations, 2 lookups.
const groupOf = (i) => (i.fieldKind === 'lookup_operator' ? 2 : i.isRelation ? 1 : 0);

function orderLookupItems(items) {
  return [...items].sort((a, b) => groupOf(a) - groupOf(b) || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
}

/**
 * Every candidate for the segment after `head` (a path ending in `__`, or ''; a leading `-`
 * of an ordering is left out): { resolved, reason, items } with the items in order.
 */
function segmentCandidates(addon, model, head, method) {
  const answer = parse(addon.nativeListLookupPathCompletions(model, head, method));
  if (!answer) return { resolved: false, reason: null, items: [] };
  if (!answer.resolved) return { resolved: false, reason: answer.reason, items: [] };
  const items = answer.items.filter((i) => !i.name.includes('__'));
  return { resolved: true, reason: null, items: orderLookupItems([...items, ...runtimeNames(addon, model, head, method, items)]) };
}

module.exports = { segmentCandidates, orderLookupItems, runtimeNames, groupOf };
