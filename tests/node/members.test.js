'use strict';
// nativeResolveOrmMember and nativeListOrmMemberCompletions from JavaScript: null without a
// state, the document null for a missing member, argument conversion, optional arguments,
// and answers that follow the installed workspace.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc, fixtures } = require('./helpers.js');

const root = path.join(fixtures, 'orm_members');
const MEMBER_KEYS = [
  'name', 'memberKind', 'modelLabel', 'receiverKind', 'detail', 'source', 'returnKind',
  'returnModelLabel', 'managerName', 'filePath', 'line', 'column', 'fieldKind', 'isRelation',
  'signature',
];

function compact(buf) {
  const doc = parseDoc(buf);
  assert.strictEqual(JSON.stringify(doc), buf.toString('utf8'));
  return doc;
}

test('without a state both queries return null', () => {
  addon.nativeDrop();
  assert.strictEqual(addon.nativeResolveOrmMember('shop.Book', 'manager', 'first'), null);
  assert.strictEqual(addon.nativeListOrmMemberCompletions('shop.Book', 'manager'), null);
});

test('arguments are converted before anything runs', () => {
  assert.throws(() => addon.nativeResolveOrmMember('shop.Book', 'manager'), { code: 'StringExpected' });
  assert.throws(() => addon.nativeResolveOrmMember(1, 'manager', 'first'), { code: 'StringExpected' });
  assert.throws(() => addon.nativeResolveOrmMember('shop.Book', 'manager', 'first', 5), { code: 'StringExpected' });
  assert.throws(() => addon.nativeListOrmMemberCompletions('shop.Book', 'manager', {}), { code: 'StringExpected' });
  assert.throws(() => addon.nativeListOrmMemberCompletions('shop.Book', 'manager', null, false),
    { code: 'StringExpected' });
});

test('resolution over the fixture project', () => {
  addon.nativeInit(root, true);
  const first = compact(addon.nativeResolveOrmMember('shop.Book', 'manager', 'first', 'published'));
  assert.deepStrictEqual(Object.keys(first), MEMBER_KEYS);
  assert.deepStrictEqual(first, {
    name: 'first', memberKind: 'method', modelLabel: 'shop.Book', receiverKind: 'manager',
    detail: 'Return the first object matched by the QuerySet, or None.', source: 'builtin',
    returnKind: 'instance', returnModelLabel: 'shop.Book', managerName: null, filePath: null,
    line: null, column: null, fieldKind: null, isRelation: false, signature: '() -> Model | None',
  });

  const author = compact(addon.nativeResolveOrmMember('shop.Book', 'instance', 'author'));
  assert.strictEqual(author.memberKind, 'relation');
  assert.strictEqual(author.filePath, path.join(root, 'shop', 'models.py'));
  assert.strictEqual(author.line, 17);

  // A missing member is the JSON document null, not the absent result.
  const missing = addon.nativeResolveOrmMember('shop.Book', 'queryset', 'get_queryset');
  assert.ok(Buffer.isBuffer(missing));
  assert.strictEqual(missing.toString('utf8'), 'null');
  assert.strictEqual(addon.nativeResolveOrmMember('shop.Book', 'instance', 'published').toString(), 'null');
  assert.strictEqual(compact(addon.nativeResolveOrmMember('shop.Book', 'model_class', 'published')).memberKind,
    'classmethod');
});

test('completion with absent, blank and padded prefixes and a manager name', () => {
  addon.nativeInit(root);
  for (const prefix of [undefined, null, '', '  ']) {
    const doc = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'queryset', prefix));
    assert.strictEqual(doc.items.length, 61);
    assert.deepStrictEqual(Object.keys(doc), ['items', 'resolved', 'receiverKind', 'modelLabel']);
  }
  const fi = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'queryset', ' fi\u3000'));
  assert.deepStrictEqual(fi.items.map((m) => m.name), ['filter', 'first']);

  const managed = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'manager', undefined, 'published'));
  assert.deepStrictEqual(Object.keys(managed), ['items', 'resolved', 'receiverKind', 'modelLabel', 'managerName']);
  assert.strictEqual(managed.items.length, 62);
  assert.ok(managed.items.every((m) => m.managerName === 'published'));
  assert.strictEqual(managed.managerName, 'published');

  const unknown = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'Manager'));
  assert.deepStrictEqual(unknown, { items: [], resolved: true, receiverKind: 'Manager', modelLabel: 'shop.Book' });

  const instance = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'instance', 'sa'));
  assert.deepStrictEqual(instance.items.map((m) => [m.name, m.memberKind]), [['save', 'field']]);
});

test('answers follow the installed workspace', () => {
  const other = makeWorkspace({
    'shop/models.py': [
      'from django.db import models',
      'class Book(models.Model):',
      '    pages = models.IntegerField()',
      '    @classmethod',
      '    def recent(cls):',
      '        return None',
      '',
    ].join('\n'),
  });
  addon.nativeInit(other);
  const names = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'model_class')).items.map((m) => m.name);
  assert.deepStrictEqual(names, ['objects', 'recent']);
  assert.strictEqual(addon.nativeResolveOrmMember('shop.Book', 'instance', 'author').toString(), 'null');

  addon.nativeInit(root);
  const back = compact(addon.nativeListOrmMemberCompletions('shop.Book', 'model_class')).items.map((m) => m.name);
  assert.deepStrictEqual(back, ['objects', 'published', 'normalise']);
  addon.nativeDrop();
  assert.strictEqual(addon.nativeListOrmMemberCompletions('shop.Book', 'model_class'), null);
});
