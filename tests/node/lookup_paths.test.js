'use strict';
// nativeResolveLookupPath and nativeListLookupPathCompletions from JavaScript: null without a
// state, argument failures, whole documents over the fixture workspace, and completions that
// follow the sources across re-initialisation (each state has its own nested completion cache).
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc, fixtures } = require('./helpers.js');

const ROOT = path.join(fixtures, 'lookup_paths');
const MODELS = path.join(ROOT, 'library', 'models.py');

const text = (buf) => {
  assert.ok(Buffer.isBuffer(buf), `expected a Buffer, got ${buf}`);
  return buf.toString('utf8');
};
const resolve = (m, p, method) => text(addon.nativeResolveLookupPath(m, p, method));
const complete = (m, p, method) => text(addon.nativeListLookupPathCompletions(m, p, method));
const names = (doc) => doc.items.map((i) => i.name);

test('without a state both queries return null', () => {
  addon.nativeDrop();
  assert.strictEqual(addon.nativeResolveLookupPath('library.Book', 'title', 'filter'), null);
  assert.strictEqual(addon.nativeListLookupPathCompletions('library.Book', '', 'filter'), null);
});

test('argument conversion failures are thrown', () => {
  addon.nativeInit(ROOT, true);
  for (const call of [
    () => addon.nativeResolveLookupPath('library.Book', 'title'),
    () => addon.nativeResolveLookupPath('library.Book', 1, 'filter'),
    () => addon.nativeListLookupPathCompletions(null, '', 'filter'),
    () => addon.nativeListLookupPathCompletions('library.Book', '', { m: 'filter' }),
  ]) {
    assert.throws(call, (e) => e.code === 'StringExpected');
  }
});

test('resolution documents over the fixture workspace', () => {
  addon.nativeInit(ROOT, true);
  const segment = (model, name, line, kind, relation, related, direction, op) => JSON.stringify({
    column: 4, fieldKind: kind, fieldPath: null, filePath: MODELS, isRelation: relation, line,
    lookupOperator: op, modelLabel: model, name, relatedModelLabel: related,
    relationDirection: direction, source: 'static',
  });
  const created = (op) => segment('library.Book', 'created', 23, 'DateTimeField', false, null, null, op);
  assert.strictEqual(resolve('library.Book', ' created__date__gte ', 'filter'),
    '{"baseModelLabel":"library.Book","lookupOperator":"gte","resolved":true,' +
    `"resolvedSegments":[${created(null)}],"target":${created('gte')},` +
    '"terminalType":{"isTransformed":true,"lookupOperator":"gte","operandPythonType":"datetime.date",' +
    '"outputFieldKind":"DateField","pythonType":"datetime.date"}}');
  const author = segment('library.Book', 'author', 25, 'ForeignKey', true, 'library.Author', 'forward', null);
  const name = segment('library.Author', 'name', 10, 'CharField', false, null, null, null);
  assert.strictEqual(resolve('library.Book', 'author__name', 'select_related'),
    `{"missingSegment":null,"reason":"relation_required","resolved":false,"resolvedSegments":[${author},${name}]}`);
  assert.strictEqual(resolve('library.Book', '____', 'filter'),
    '{"missingSegment":null,"reason":"empty","resolved":false,"resolvedSegments":null}');
  const tags = parseDoc(addon.nativeResolveLookupPath('library.Book', 'tags__isnull', 'filter'));
  assert.strictEqual(tags.resolved, true);
  assert.strictEqual(tags.lookupOperator, 'isnull');
  assert.strictEqual(tags.terminalType, null);
  assert.strictEqual(tags.target.relatedModelLabel, 'library.Tag');
});

test('completion documents over the fixture workspace', () => {
  addon.nativeInit(ROOT, true);
  const op = (o) => `{"name":"${o}","modelLabel":"library.Author","fieldKind":"lookup_operator",` +
    `"isRelation":false,"fieldPath":"name","source":"django_lookup","lookupOperator":"${o}"}`;
  assert.strictEqual(complete('library.Author', 'name__is', 'filter'),
    `{"items":[${op('isnull')},${op('istartswith')}],"resolved":true,"truncated":false}`);
  assert.strictEqual(complete('library.Author', 'name__', 'order_by'),
    '{"items":[],"resolved":false,"reason":"non_relation_intermediate","truncated":false}');

  const doc = parseDoc(addon.nativeListLookupPathCompletions('library.Book', 'author__', 'filter'));
  assert.deepStrictEqual(Object.keys(doc), ['items', 'resolved', 'currentModelLabel', 'truncated']);
  assert.strictEqual(doc.currentModelLabel, 'library.Author');
  assert.deepStrictEqual(names(doc).slice(0, 9),
    ['book', 'book_set', 'publisher', 'born', 'name', 'rating', 'contains', 'date', 'day']);
  assert.ok(!names(doc).some((n) => /^[a-z_]+__(exact|in)$/.test(n)), 'no name__operator after a relation');
  assert.ok(names(doc).includes('publisher__founded'));
  // Items keep the key order of the record and leave absent keys out.
  assert.deepStrictEqual(Object.keys(doc.items[0]), ['name', 'modelLabel', 'relatedModelLabel', 'filePath', 'line',
    'column', 'fieldKind', 'isRelation', 'fieldPath', 'relationDirection', 'source']);
  assert.deepStrictEqual(Object.keys(doc.items[6]), ['name', 'modelLabel', 'fieldKind', 'isRelation', 'fieldPath',
    'source', 'lookupOperator']);
  assert.strictEqual(doc.items[6].modelLabel, 'library.Book');
  assert.strictEqual(doc.items[6].fieldPath, 'author');

  const prefetch = parseDoc(addon.nativeListLookupPathCompletions('library.Author', '', 'prefetch_related'));
  assert.deepStrictEqual(names(prefetch), ['book_set', 'publisher', 'book_set__author', 'book_set__children',
    'book_set__editor', 'book_set__parent', 'book_set__tags', 'publisher__author_set']);
});

test('completions follow the sources after nativeInit and nativeDrop', () => {
  const models = (tagFields) => 'from django.db import models\n\n' +
    `class Tag(models.Model):\n${tagFields.map((f) => `    ${f} = models.CharField()\n`).join('')}\n` +
    'class Post(models.Model):\n    tags = models.ManyToManyField(Tag)\n';
  const root = makeWorkspace({ 'blog/__init__.py': '', 'blog/models.py': models(['label']) });
  const paths = () => names(parseDoc(addon.nativeListLookupPathCompletions('blog.Post', 'tags__', 'values')))
    .concat(names(parseDoc(addon.nativeListLookupPathCompletions('blog.Post', 't', 'values'))));
  try {
    addon.nativeInit(root, true);
    assert.deepStrictEqual(paths(),
      ['post_set', 'label', 'post_set__tags', 'tags', 'tags__post_set', 'tags__label']);

    fs.writeFileSync(path.join(root, 'blog', 'models.py'), models(['label', 'colour']));
    addon.nativeInit(root, true);
    assert.deepStrictEqual(paths(),
      ['post_set', 'colour', 'label', 'post_set__tags', 'tags', 'tags__post_set', 'tags__colour', 'tags__label']);

    fs.writeFileSync(path.join(root, 'blog', 'models.py'), models(['title']));
    addon.nativeDrop();
    assert.strictEqual(addon.nativeListLookupPathCompletions('blog.Post', 't', 'values'), null);
    addon.nativeInit(root);
    assert.deepStrictEqual(paths(),
      ['post_set', 'title', 'post_set__tags', 'tags', 'tags__post_set', 'tags__title']);
  } finally {
    addon.nativeDrop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
