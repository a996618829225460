'use strict';
// nativeResolveRelationTarget and nativeListRelationTargets from JavaScript: null without a
// state, the two key orders of target objects, prefixes, and a state restored from a surface.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { addon, parseDoc, fixtures } = require('./helpers.js');

const root = path.join(fixtures, 'orm_members');
const TABLE_KEYS = [
  'appLabel', 'objectName', 'label', 'module', 'importPath', 'source', 'fieldNames',
  'relationNames', 'reverseRelationNames', 'managerNames', 'filePath', 'line', 'column',
];
const SORTED_KEYS = [...TABLE_KEYS].sort();

function compact(buf) {
  const doc = parseDoc(buf);
  assert.strictEqual(JSON.stringify(doc), buf.toString('utf8'));
  return doc;
}

test('without a state both queries return null; arguments are still checked', () => {
  addon.nativeDrop();
  assert.strictEqual(addon.nativeResolveRelationTarget('shop.Book'), null);
  assert.strictEqual(addon.nativeListRelationTargets(), null);
  assert.throws(() => addon.nativeResolveRelationTarget(), { code: 'StringExpected' });
  assert.throws(() => addon.nativeListRelationTargets(7), { code: 'StringExpected' });
});

test('resolution results and their key order', () => {
  addon.nativeInit(root, true);
  const byLabel = compact(addon.nativeResolveRelationTarget('shop.Book'));
  assert.deepStrictEqual(Object.keys(byLabel), ['matchKind', 'resolved', 'target']);
  assert.deepStrictEqual(Object.keys(byLabel.target), SORTED_KEYS);
  assert.strictEqual(byLabel.matchKind, 'exact_label');
  assert.deepStrictEqual(byLabel.target.fieldNames, ['author', 'save', 'tags', 'title']);
  assert.deepStrictEqual(byLabel.target.relationNames, ['author', 'tags']);
  assert.strictEqual(byLabel.target.source, 'static');

  const cases = [
    ['shop.models.Book', { matchKind: 'exact_import_path', label: 'shop.Book' }],
    ['\u00a0Book ', { matchKind: 'unique_object_name', label: 'shop.Book' }],
    ['other.Book', { reason: 'not_found' }],
    [' self ', { reason: 'self_requires_context' }],
    ['Self', { reason: 'not_found' }],
    ['\t\n', { reason: 'empty' }],
  ];
  for (const [value, want] of cases) {
    const doc = compact(addon.nativeResolveRelationTarget(value));
    if (want.matchKind) {
      assert.strictEqual(doc.resolved, true, value);
      assert.strictEqual(doc.matchKind, want.matchKind, value);
      assert.strictEqual(doc.target.label, want.label, value);
    } else {
      assert.deepStrictEqual(doc, { reason: want.reason, resolved: false }, value);
    }
  }
  const ambiguous = compact(addon.nativeResolveRelationTarget('Tag'));
  assert.deepStrictEqual(Object.keys(ambiguous), ['candidates', 'reason', 'resolved']);
  assert.deepStrictEqual(ambiguous.candidates.map((t) => t.label), ['blog.Tag', 'shop.Tag']);
  assert.strictEqual(ambiguous.reason, 'ambiguous_object_name');
});

test('listing with and without a prefix, ordered by lower-cased label', () => {
  addon.nativeInit(root);
  const all = compact(addon.nativeListRelationTargets());
  assert.deepStrictEqual(all.map((t) => t.label), [
    'blog.Post', 'blog.Tag', 'library.Shelf', 'Shipping.Parcel', 'shop.Author', 'shop.Book',
    'shop.Profile', 'shop.Tag', 'storage.Rack',
  ]);
  for (const t of all) assert.deepStrictEqual(Object.keys(t), TABLE_KEYS);
  assert.deepStrictEqual(compact(addon.nativeListRelationTargets(null)), all);

  const sh = compact(addon.nativeListRelationTargets(' Sh ')).map((t) => t.label);
  assert.deepStrictEqual(sh, [
    'library.Shelf', 'Shipping.Parcel', 'shop.Author', 'shop.Book', 'shop.Profile', 'shop.Tag', 'storage.Rack',
  ]);
  assert.deepStrictEqual(compact(addon.nativeListRelationTargets('nothing')), []);
});

test('a state restored from a surface index, before and after the sources are merged in', async () => {
  const surface = addon.buildSurfaceIndexJson(root);
  assert.ok(Buffer.isBuffer(surface));
  addon.nativeInitFromSurface(root, surface);
  const shop = compact(addon.nativeListRelationTargets('shop.'));
  assert.deepStrictEqual(shop.map((t) => t.label), ['shop.Author', 'shop.Book', 'shop.Profile', 'shop.Tag']);
  const book = shop[1];
  assert.strictEqual(book.module, 'shop.models');
  assert.strictEqual(book.filePath, '');
  assert.strictEqual(book.line, 0);
  // The restored instance members still answer member queries.
  const author = compact(addon.nativeResolveOrmMember('shop.Book', 'instance', 'author'));
  assert.strictEqual(author.returnModelLabel, 'shop.Author');
  assert.strictEqual(author.source, 'surface');
  // The restored state has no methods yet, so the class offers its default manager only.
  const before = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'model_class')).items;
  assert.deepStrictEqual(before.map((m) => m.name), ['objects']);

  // The merge changes the installed state in place (same generation): answers prepared from
  // it before must not survive.
  assert.strictEqual(await addon.nativeEnsureAstModules(root), true);
  const merged = compact(addon.nativeListRelationTargets('shop.b'));
  assert.strictEqual(merged[0].filePath, path.join(root, 'shop', 'models.py'));
  assert.strictEqual(merged[0].line, 15);
  const after = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'model_class')).items;
  assert.deepStrictEqual(after.map((m) => m.name), ['objects', 'published', 'normalise']);
  addon.nativeDrop();
});
