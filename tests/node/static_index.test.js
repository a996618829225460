'use strict';
// parseModuleJson and buildStaticIndexJson from JavaScript: null for files that yield
// nothing, list order, duplicates, escaping, and Django's contrib models.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc } = require('./helpers.js');

const FACTS_KEYS = [
  'moduleName', 'filePath', 'isPackageInit', 'definedSymbols', 'symbolDefinitions',
  'importBindings', 'explicitAll', 'modelCandidates', 'pendingFields', 'classBaseRefs',
  'fieldClassNames', 'fieldAliases', 'methods',
];

// The document is compact and uses exactly the escapes JSON.stringify uses (short forms for
// \b \t \n \f \r, lower-case \u00XX for other controls, everything else raw UTF-8).
function parseCompact(buf) {
  const doc = parseDoc(buf);
  assert.strictEqual(JSON.stringify(doc), buf.toString('utf8'));
  return doc;
}

const MODELS = [
  'from django.db import models',
  'from .base import *',
  '',
  'class Post(models.Model):',
  '    title = models.CharField(max_length=10)',
  '    author = models.ForeignKey("auth.User", related_name="posts", on_delete=models.CASCADE)',
  '',
  '    @property',
  '    def upper(self) -> str:',
  '        return self.title.upper()',
  '',
].join('\n');

const ws = makeWorkspace({
  'blog/__init__.py': '',
  'blog/models.py': MODELS,
  'blog/broken.py': 'def broken(:\n    pass\n',
  'blog/latin1.py': Buffer.from('# caf\xe9\nx = 1\n', 'latin1'),
  'blog/empty.py': '',
  'shop/models.py': 'class Item(models.Model):\n    owner = models.ForeignKey(to=User)\n',
  'weird.py': 'class W(models.Model):\n    class Meta:\n        app_label = "a\\"b\\\\c\\td\\x01\\x7f/\\u00e9\\U0001F600"\n\nnaïve = 1\n',
});
const p = (rel) => path.join(ws, rel);
test.after(() => fs.rmSync(ws, { recursive: true, force: true }));

test('parseModuleJson gives the facts of one file, keys in record order', () => {
  const doc = parseCompact(addon.parseModuleJson(ws, p('blog/models.py')));
  assert.deepStrictEqual(Object.keys(doc), FACTS_KEYS);
  assert.strictEqual(doc.moduleName, 'blog.models');
  assert.strictEqual(doc.filePath, p('blog/models.py'));
  assert.strictEqual(doc.isPackageInit, false);
  assert.deepStrictEqual(doc.definedSymbols, ['Post', 'models', 'upper', 'title', 'author'].sort());
  assert.deepStrictEqual(doc.importBindings, [
    { module: 'django.db', symbol: 'models', alias: 'models', isStar: false },
    { module: 'blog.base', symbol: null, alias: '*', isStar: true },
  ]);
  assert.strictEqual(doc.explicitAll, null);
  assert.deepStrictEqual(doc.modelCandidates, [{
    appLabel: 'blog', objectName: 'Post', label: 'blog.Post', module: 'blog.models',
    filePath: p('blog/models.py'), line: 4, column: 0, isAbstract: false,
    baseClassRefs: ['models.Model'], source: 'static',
  }]);
  assert.deepStrictEqual(doc.pendingFields.map((f) => [f.name, f.fieldKind, f.relatedModelRefKind,
    f.relatedModelRefValue, f.relatedName, f.line, f.column]), [
    ['title', 'CharField', null, null, null, 5, 4],
    ['author', 'ForeignKey', 'string', 'auth.User', 'posts', 6, 4],
  ]);
  assert.deepStrictEqual(doc.classBaseRefs, [['Post', ['models.Model']]]);
  assert.deepStrictEqual(doc.symbolDefinitions, [
    ['Post', { filePath: p('blog/models.py'), line: 4, column: 0 }],
    ['upper', { filePath: p('blog/models.py'), line: 9, column: 4 }],
  ]);
  assert.deepStrictEqual(doc.methods, [{
    modelLabel: 'blog.Post', name: 'upper', filePath: p('blog/models.py'), line: 9, column: 4,
    kind: 'property', returnAnnotation: 'str',
  }]);
});

test('parseModuleJson returns null for a missing, non-UTF-8, broken or non-regular file', () => {
  for (const rel of ['blog/missing.py', 'blog/latin1.py', 'blog/broken.py', 'blog']) {
    assert.strictEqual(addon.parseModuleJson(ws, p(rel)), null, rel);
  }
});

test('parseModuleJson of an empty package init', () => {
  const doc = parseCompact(addon.parseModuleJson(ws, p('blog/__init__.py')));
  assert.strictEqual(doc.moduleName, 'blog');
  assert.strictEqual(doc.isPackageInit, true);
  assert.strictEqual(doc.explicitAll, null);
  for (const key of FACTS_KEYS.slice(3)) {
    if (key !== 'explicitAll') assert.deepStrictEqual(doc[key], [], key);
  }
});

test('texts are escaped only where JSON requires it', () => {
  const buf = addon.parseModuleJson(ws, p('weird.py'));
  const text = buf.toString('utf8');
  const doc = parseCompact(buf);
  const label = 'a"b\\c\td\u0001\u007f/é😀';
  assert.strictEqual(doc.modelCandidates[0].appLabel, label);
  assert.ok(text.includes('"appLabel":"a\\"b\\\\c\\td\\u0001\u007f/é😀"'), text);
  assert.ok(doc.definedSymbols.includes('naïve'));
});

test('buildStaticIndexJson keeps list order and drops files that yield nothing', () => {
  const files = [p('blog/models.py'), p('blog/broken.py'), p('shop/models.py')];
  const doc = parseCompact(addon.buildStaticIndexJson(ws, files));
  assert.deepStrictEqual(Object.keys(doc), ['modelCandidates', 'fields', 'modules', 'methods']);
  assert.deepStrictEqual(doc.modules.map((m) => m.moduleName), ['blog.models', 'shop.models']);
  assert.deepStrictEqual(doc.modelCandidates.map((c) => c.label), ['blog.Post', 'shop.Item']);
  assert.deepStrictEqual(doc.methods.map((m) => m.name), ['upper']);
  assert.deepStrictEqual(doc.fields, []);
  assert.deepStrictEqual(doc.modules[1].pendingFields[0].relatedModelRefKind, 'name');
});

test('buildStaticIndexJson lists a path given twice twice', () => {
  const file = p('blog/models.py');
  const doc = parseCompact(addon.buildStaticIndexJson(ws, [file, p('blog/latin1.py'), file]));
  assert.strictEqual(doc.modules.length, 2);
  assert.deepStrictEqual(doc.modules[0], doc.modules[1]);
  assert.deepStrictEqual(doc.modelCandidates.map((c) => c.label), ['blog.Post', 'blog.Post']);
  assert.strictEqual(doc.methods.length, 2);
});

test('buildStaticIndexJson with no files or only failures gives four empty arrays', () => {
  const empty = '{"modelCandidates":[],"fields":[],"modules":[],"methods":[]}';
  assert.strictEqual(addon.buildStaticIndexJson(ws, []).toString('utf8'), empty);
  assert.strictEqual(addon.buildStaticIndexJson(ws, [p('nope.py')]).toString('utf8'), empty);
});

test('buildStaticIndexJson argument failures are thrown', () => {
  assert.throws(() => addon.buildStaticIndexJson(ws, p('blog/models.py')),
    { code: 'InvalidArg', message: 'Given napi value is not an array' });
  assert.throws(() => addon.buildStaticIndexJson(ws, [p('blog/models.py'), 7]),
    { code: 'StringExpected' });
  assert.throws(() => addon.parseModuleJson(ws), { code: 'StringExpected' });
});

const DJANGO_CONTRIB = '/usr/lib/python3/dist-packages/django/contrib';

function pythonFiles(dir) {
  const out = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) out.push(...pythonFiles(full));
    else if (entry.isFile() && entry.name.endsWith('.py')) out.push(full);
  }
  return out.sort();
}

test('buildStaticIndexJson over Django contrib finds its models with their fields',
  { skip: !fs.existsSync(DJANGO_CONTRIB) && 'python3-django is not installed' }, () => {
    const files = pythonFiles(DJANGO_CONTRIB);
    const doc = parseCompact(addon.buildStaticIndexJson(DJANGO_CONTRIB, files));
    assert.strictEqual(doc.modules.length, files.length);
    const labels = new Set(doc.modelCandidates.map((c) => c.label));
    for (const label of ['auth.Permission', 'auth.Group', 'contenttypes.ContentType',
      'admin.LogEntry', 'sites.Site', 'redirects.Redirect', 'flatpages.FlatPage']) {
      assert.ok(labels.has(label), label);
    }
    const fieldsOf = (label) => doc.modules.flatMap((m) => m.pendingFields)
      .filter((f) => f.modelLabel === label)
      .map((f) => `${f.name}:${f.fieldKind}:${f.relatedModelRefValue}`);
    assert.deepStrictEqual(fieldsOf('auth.Group'),
      ['name:CharField:null', 'permissions:ManyToManyField:Permission']);
    assert.deepStrictEqual(fieldsOf('admin.LogEntry').slice(0, 3), [
      'action_time:DateTimeField:null', 'user:ForeignKey:settings.AUTH_USER_MODEL',
      'content_type:ForeignKey:ContentType',
    ]);
    assert.deepStrictEqual(fieldsOf('flatpages.FlatPage').pop(), 'sites:ManyToManyField:Site');
    assert.deepStrictEqual(doc.fields, []);
  });
