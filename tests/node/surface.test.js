'use strict';
// Warm start: surface index round trip, reader failures, and the on-demand syntax loader.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc, fixtures } = require('./helpers.js');

const root = path.join(fixtures, 'surface');

function fieldsOf(label) {
  // The instance member list shows every field entry of the model with its location.
  const doc = parseDoc(addon.nativeListOrmMemberCompletions(label, 'instance'));
  const byName = {};
  for (const m of doc.items) if (m.source !== 'builtin' && m.source !== 'project') byName[m.name] = m;
  return byName;
}

test('the surface index lists concrete models with their members, keys in byte order', () => {
  const doc = parseDoc(addon.buildSurfaceIndexJson(root));
  assert.deepStrictEqual(Object.keys(doc), ['shop.Author', 'shop.Book', 'shop.Tag']);
  const book = doc['shop.Book'];
  assert.deepStrictEqual(Object.keys(book), ['instance', 'manager', 'model_class', 'queryset', 'related_manager']);
  assert.deepStrictEqual(book.instance.author, ['instance', 'shop.Author', 'relation', 'ForeignKey']);
  assert.deepStrictEqual(book.instance.tags, ['related_manager', 'shop.Tag', 'relation', 'ManyToManyField']);
  assert.deepStrictEqual(book.instance.title, ['scalar', 'shop.Book', 'field', 'CharField']);
  assert.deepStrictEqual(book.instance.shout, ['unknown', 'shop.Book', 'property', null]);
  assert.deepStrictEqual(book.model_class.objects, ['manager', 'shop.Book', 'manager', null]);
  assert.deepStrictEqual(book.queryset.filter, ['queryset', 'shop.Book', 'method', null]);
  assert.deepStrictEqual(doc['shop.Author'].instance.books, ['related_manager', 'shop.Book', 'reverse_relation', 'reverse_ForeignKey']);
  for (const kinds of Object.values(doc)) {
    for (const members of Object.values(kinds)) {
      const names = Object.keys(members);
      assert.deepStrictEqual(names, [...names].sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b))));
    }
  }
  assert.strictEqual(parseDoc(addon.buildSurfaceIndexJson(makeWorkspace({}))).constructor, Object);
});

test('a restored state answers queries, then the loader fills in locations and query names', async () => {
  const surface = addon.buildSurfaceIndexJson(root);
  const summary = addon.nativeInitFromSurface(root, surface);
  assert.deepStrictEqual(
    { ...summary, elapsedMs: 0 },
    {
      root, modelCount: 3, fieldCount: summary.fieldCount, edgeCount: summary.edgeCount, elapsedMs: 0,
      rebuilt: true, source: 'surface', parsedFileCount: 0, parseFailureCount: 0, directModelCount: 3,
      expandedModelCount: 0,
    });
  const before = addon.nativeStateInfo();

  const restored = fieldsOf('shop.Book');
  assert.strictEqual(restored.author.fieldKind, 'ForeignKey');
  assert.strictEqual(restored.author.filePath, '');
  assert.strictEqual(restored.author_id.source, 'synthetic');
  assert.strictEqual(restored.pk.source, 'synthetic');
  assert.strictEqual(fieldsOf('shop.Author').id.source, 'surface', 'a declared id is restored, not synthesised');
  const lookup = parseDoc(addon.nativeResolveLookupPath('shop.Book', 'author__name__icontains', 'filter'));
  assert.strictEqual(lookup.resolved, true);
  assert.strictEqual(parseDoc(addon.nativeResolveModule('shop.models')), null, 'no module facts yet');

  assert.strictEqual(await addon.nativeEnsureAstModules(root + '/'), true);
  const after = addon.nativeStateInfo();
  assert.strictEqual(after.modelCount, before.modelCount);
  assert.strictEqual(after.fieldCount, before.fieldCount);
  assert.strictEqual(after.builtAtMs, before.builtAtMs);

  const book = fieldsOf('shop.Book');
  const modelsPy = path.join(root, 'shop', 'models.py');
  assert.deepStrictEqual([book.author.filePath, book.author.line], [modelsPy, 22]);
  assert.deepStrictEqual([book.author_id.filePath, book.author_id.line], [modelsPy, 22], '_id takes its field location');
  assert.deepStrictEqual([book.pk.filePath, book.pk.line], [modelsPy, 20], 'pk without an id field: the class');
  const author = fieldsOf('shop.Author');
  assert.deepStrictEqual([author.pk.filePath, author.pk.line], [modelsPy, 12], 'pk takes the declared id');
  assert.strictEqual(author.books.source, 'surface');
  const book2 = parseDoc(addon.nativeResolveOrmMember('shop.Book', 'instance', 'shout'));
  assert.strictEqual(book2.memberKind, 'property');
  assert.notStrictEqual(parseDoc(addon.nativeResolveModule('shop.models')), null);
  addon.nativeDrop();
});

test('a reverse entry named after the related query name is marked as a query alias', async () => {
  // A surface that lists the query name `book` as a reverse member of Author.
  const doc = parseDoc(addon.buildSurfaceIndexJson(root));
  doc['shop.Author'].instance.book = ['related_manager', 'shop.Book', 'reverse_relation', 'reverse_ForeignKey'];
  addon.nativeInitFromSurface(root, Buffer.from(JSON.stringify(doc)));
  assert.strictEqual(await addon.nativeEnsureAstModules(root), true);
  const author = fieldsOf('shop.Author');
  assert.strictEqual(author.book.source, 'related_query_alias');
  assert.strictEqual(author.books.source, 'surface');
  addon.nativeDrop();
});

// Keeps every libuv worker busy for a while, so that work queued next starts only after the
// JavaScript thread has done what the test does in between.
function occupyWorkerPool() {
  const size = Number(process.env.UV_THREADPOOL_SIZE || 4);
  const jobs = [];
  for (let i = 0; i < size; i++) {
    jobs.push(new Promise((resolve) => crypto.pbkdf2('x', 'y', 300000, 32, 'sha256', resolve)));
  }
  return Promise.all(jobs);
}

test('the loader skips when the state changed, is gone or belongs to another workspace', async () => {
  assert.strictEqual(await addon.nativeEnsureAstModules(root), false, 'no state');
  const surface = addon.buildSurfaceIndexJson(root);
  const between = [
    ['a rebuild', () => addon.nativeInit(root, true)],
    ['a drop', () => addon.nativeDrop()],
    ['another restore', () => addon.nativeInitFromSurface(root, surface)],
  ];
  for (const [what, change] of between) {
    addon.nativeInitFromSurface(root, surface);
    const busy = occupyWorkerPool();
    const load = addon.nativeEnsureAstModules(root);
    change();
    const after = addon.nativeStateInfo();
    assert.strictEqual(await load, false, what);
    assert.deepStrictEqual(addon.nativeStateInfo(), after, `${what}: the newer state is untouched`);
    await busy;
  }

  const other = makeWorkspace({ 'x.py': 'x = 1\n' });
  assert.strictEqual(await addon.nativeEnsureAstModules(other), false, 'another workspace');
  addon.nativeDrop();
});

test('the JavaScript thread keeps running while the loader parses', async () => {
  // A workspace large enough that parsing takes a while.
  const files = {};
  for (let i = 0; i < 400; i++) {
    files[`app${i % 20}/m${i}.py`] = `from django.db import models\n\nclass M${i}(models.Model):\n` +
      Array.from({ length: 40 }, (_, k) => `    f${k} = models.CharField(max_length=${k + 1})\n`).join('');
  }
  const big = makeWorkspace(files);
  addon.nativeInitFromSurface(big, addon.buildSurfaceIndexJson(big));
  let ticks = 0;
  const timer = setInterval(() => { ticks++; }, 1);
  const merged = await addon.nativeEnsureAstModules(big);
  clearInterval(timer);
  assert.strictEqual(merged, true);
  assert.ok(ticks > 0, 'timers fired while the worker ran');
  addon.nativeDrop();
  fs.rmSync(big, { recursive: true, force: true });
});

test('a buffer of the wrong shape is a returned error and the state stays', () => {
  addon.nativeInitFromSurface(root, Buffer.from('{"a.B":{}}'));
  const installed = addon.nativeStateInfo();
  const cases = [
    ['', 'EOF while parsing a value at line 1 column 0'],
    ['{} x', 'trailing characters at line 1 column 4'],
    ['{"a":[]}', 'invalid type: sequence, expected a map at line 1 column 5'],
    ['{"a":{"instance":{"m":[1]}}}', 'invalid type: integer `1`, expected a string at line 1 column 24'],
  ];
  for (const [text, description] of cases) {
    const r = addon.nativeInitFromSurface(root, Buffer.from(text));
    assert.ok(r instanceof Error, text);
    assert.strictEqual(r.code, 'GenericFailure');
    assert.strictEqual(r.message, `surfaceIndex JSON parse failed: ${description}`);
    assert.deepStrictEqual(addon.nativeStateInfo(), installed);
  }
  const empty = addon.nativeInitFromSurface(root, Buffer.from(' {} '));
  assert.strictEqual(empty.modelCount + empty.fieldCount + empty.edgeCount, 0);
  assert.throws(() => addon.nativeInitFromSurface(root, '{}'));
  addon.nativeDrop();
});

test('a restored state keeps forward many-to-manys forward and relations to unknown models unresolved', () => {
  const ws = makeWorkspace({
    'shop/models.py': [
      'from django.conf import settings',
      'from django.db import models',
      'class Tag(models.Model):',
      '    name = models.CharField(max_length=9)',
      'class Book(models.Model):',
      '    name = models.CharField(max_length=9)',
      '    tags = models.ManyToManyField(Tag)',
      '    owner = models.ForeignKey(settings.AUTH_USER_MODEL, on_delete=models.CASCADE)',
      '',
    ].join('\n'),
  });
  const answers = () => ({
    tags: parseDoc(addon.nativeResolveLookupPath('shop.Book', 'tags', 'filter')).target.relationDirection,
    tagsMember: parseDoc(addon.nativeResolveOrmMember('shop.Book', 'instance', 'tags')).memberKind,
    ownerName: parseDoc(addon.nativeResolveLookupPath('shop.Book', 'owner__name', 'filter')).resolved,
    ownerTarget: parseDoc(addon.nativeResolveLookupPath('shop.Book', 'owner', 'filter')).target.relatedModelLabel,
  });
  addon.nativeInit(ws, true);
  const cold = answers();
  assert.deepStrictEqual(cold, { tags: 'forward', tagsMember: 'relation', ownerName: false, ownerTarget: null });
  const surface = addon.buildSurfaceIndexJson(ws);
  assert.deepStrictEqual(parseDoc(surface)['shop.Book'].instance.owner, ['instance', null, 'relation', 'ForeignKey']);
  addon.nativeInitFromSurface(ws, surface);
  assert.deepStrictEqual(answers(), cold);
});
