'use strict';
// The order in which ORM members are offered: what the user most likely wants first. The
// engine lists Django's members in the order Django defines them; after `Post.objects.` a
// user means the project's own methods or one of a few common calls, far more often than an
// async variant, and an async variant right after its synchronous twin.

// Django's methods people call most, most used first (managers and querysets, then instances).
const COMMON = ['all', 'filter', 'exclude', 'get', 'create', 'get_or_create', 'update_or_create', 'order_by',
  'values', 'values_list', 'select_related', 'prefetch_related', 'annotate', 'aggregate', 'count', 'exists',
  'first', 'last', 'save', 'update', 'delete', 'distinct', 'only', 'defer', 'none', 'in_bulk', 'bulk_create',
  'bulk_update', 'iterator', 'using', 'latest', 'earliest', 'alias', 'reverse', 'select_for_update',
  'refresh_from_db', 'full_clean', 'clean'];
const COMMON_RANK = new Map(COMMON.map((name, i) => [name, i]));
const DATA = new Set(['field', 'relation', 'reverse_relation']);

// `self` and `cls` are bound by the time a member is called: the signature shown leaves them out.
function callSignature(signature) {
  return signature?.replace(/^\((?:self|cls)(?:,\s*|(?=\)))/, '(') ?? signature;
}

const pad = (n) => String(n).padStart(4, '0');

/**
 * Sort keys for a member listing (the engine's items): the model's data (fields and
 * relations) and the project's own members first, in the engine's (declaration) order, then Django's common methods in the order
 * of COMMON, then the rest by name; `aget` sorts right after `get`, dunders last.
 * Returns a Map item -> key.
 */
function memberSortKeys(items) {
  const names = new Set(items.map((m) => m.name));
  const keys = new Map();
  for (const [i, m] of items.entries()) {
    const builtin = m.source === 'builtin';
    // An async variant is `a` + the name of a method listed beside it.
    const twin = builtin && m.name.startsWith('a') && names.has(m.name.slice(1)) ? m.name.slice(1) : null;
    const base = twin ?? m.name;
    let key;
    if (m.name.startsWith('__')) key = `9${m.name}`;
    else if (!builtin) key = `${DATA.has(m.memberKind) ? 0 : 1}${pad(i)}`;
    else if (COMMON_RANK.has(base)) key = `2${pad(COMMON_RANK.get(base))}${twin ? 1 : 0}`;
    else key = `3${base} ${twin ? 1 : 0}`;
    keys.set(m, key);
  }
  return keys;
}

// The items in that order.
function rankMembers(items) {
  const keys = memberSortKeys(items);
  return [...items].sort((a, b) => (keys.get(a) < keys.get(b) ? -1 : keys.get(a) > keys.get(b) ? 1 : 0));
}

module.exports = { memberSortKeys, rankMembers, callSignature, COMMON };
