'use strict';
// The rules of `ormsight check`: one code, a short name and the line the README documents for
// each. Codes are selected and ignored by prefix, as Python linters do (`ORM` is every rule,
// `ORM00` the first nine).

const RULES = [
  { code: 'ORM000', name: 'syntax-error', summary: 'the module does not parse, so nothing in it could be checked' },
  { code: 'ORM001', name: 'unknown-field', summary: 'a lookup path names a field or relation the model does not have' },
  { code: 'ORM002', name: 'unknown-lookup', summary: "a lookup or transform the field's type does not register" },
  { code: 'ORM003', name: 'lookup-on-relation', summary: 'a lookup or transform on a relation that Django rejects there' },
  { code: 'ORM004', name: 'traversal-through-non-relation', summary: 'a lookup path goes on past a field that is not a relation' },
  { code: 'ORM005', name: 'bad-select-related', summary: 'select_related on a non-relation or a many-valued relation' },
  { code: 'ORM006', name: 'bad-prefetch-related', summary: 'prefetch_related on something that is not a relation' },
  { code: 'ORM007', name: 'unknown-orm-member', summary: 'a manager or queryset has no such member (Post.objects.filtr)' },
  { code: 'ORM008', name: 'unknown-relation-target', summary: 'a relation field names a model that is not registered (ForeignKey("accounts.Projectt"))' },
];

const BY_CODE = new Map(RULES.map((r) => [r.code, r]));

// A selector is a code or a prefix of one; one that matches no rule is a user's typo.
function checkSelectors(list, what) {
  for (const s of list) {
    if (!RULES.some((r) => r.code.startsWith(s.toUpperCase()))) {
      throw new Error(`${what}: ${s} matches no rule (rules: ${RULES.map((r) => r.code).join(', ')})`);
    }
  }
}

// The codes enabled by `select` (default: every rule) minus those matched by `ignore`.
function enabledCodes({ select, ignore } = {}) {
  const sel = (select ?? []).map((s) => s.toUpperCase());
  const ign = (ignore ?? []).map((s) => s.toUpperCase());
  return new Set(RULES.map((r) => r.code)
    .filter((c) => !sel.length || sel.some((s) => c.startsWith(s)))
    .filter((c) => !ign.some((s) => c.startsWith(s))));
}

module.exports = { RULES, BY_CODE, checkSelectors, enabledCodes };
