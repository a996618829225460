'use strict';
// The django analysis through the addon: its options, state reuse by analysis, answers that
// agree with Django on the bundled example, and a state restored from its surface answering
// exactly as the cold state, before and after the background merge.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const { addon, parseDoc, fixtures, makeWorkspace } = require('./helpers.js');

const examples = path.join(__dirname, '..', '..', 'examples');
const atlas = path.join(fixtures, 'django', 'atlas');
const distPackages = '/usr/lib/python3/dist-packages';
const django = { analysis: 'django', pythonPaths: [distPackages] };

test('bad analysis options are thrown, naming the option', () => {
  const cases = [
    ['django', /`options`.*expected an object/],
    [[], /`options`.*expected an object/],
    [{ analysis: 'Django' }, /`options.analysis`.*"declared" or "django"/],
    [{ analysis: 1 }, /`options.analysis`/],
    [{ pythonPath: ['/x'] }, /unknown option `pythonPath`/],
    [{ analysis: 'django', pythonPaths: '/x' }, /`options.pythonPaths`.*array/],
    [{ analysis: 'django', pythonPaths: [1] }, /`options.pythonPaths`/],
    [{ analysis: 'django', pythonPaths: [''] }, /`options.pythonPaths`: an entry is empty/],
    [{ analysis: 'django', settingsModule: 'my site.settings' }, /`options.settingsModule`.*dotted module name/],
    [{ analysis: 'django', settingsModule: 'mysite..settings' }, /`options.settingsModule`/],
    [{ analysis: 'django', settingsModule: 7 }, /`options.settingsModule`/],
  ];
  for (const [options, message] of cases) {
    for (const call of [
      () => addon.nativeInit(examples, true, options),
      () => addon.buildSurfaceIndexJson(examples, options),
      () => addon.nativeInitFromSurface(examples, Buffer.from('{}'), options),
    ]) {
      assert.throws(call, message, JSON.stringify(options));
    }
  }
});

test('a state is reused only for the same analysis, and only a django state says which it is', () => {
  addon.nativeDrop();
  assert.strictEqual(addon.nativeInit(examples, false).source, 'ast');
  const declaredKeys = Object.keys(addon.nativeStateInfo());
  assert.strictEqual(addon.nativeInit(examples, false, { analysis: 'declared' }).source, 'cache');

  assert.strictEqual(addon.nativeInit(examples, false, django).source, 'ast');
  const info = addon.nativeStateInfo();
  assert.strictEqual(info.analysis, 'django');
  assert.ok(Array.isArray(info.problems));
  assert.strictEqual(addon.nativeInit(examples, false, django).source, 'cache');
  // Another environment is another analysis.
  assert.strictEqual(addon.nativeInit(examples, false, { analysis: 'django' }).source, 'ast');
  assert.match(addon.nativeStateInfo().problems.join('\n'), /django\.contrib\.auth/);

  // A settings module named by the user is another analysis too, and one that cannot be read
  // is said.
  assert.strictEqual(addon.nativeInit(examples, false, { analysis: 'django', settingsModule: 'mysite.nope' }).source, 'ast');
  assert.match(addon.nativeStateInfo().problems[0], /^settings module mysite\.nope is not found/);
  assert.strictEqual(addon.nativeInit(examples, false, { analysis: 'django', settingsModule: 'mysite.settings' }).source, 'ast');
  assert.doesNotMatch(addon.nativeStateInfo().problems.join('\n'), /settings module/);

  assert.strictEqual(addon.nativeInit(examples, false).source, 'ast');
  assert.deepStrictEqual(Object.keys(addon.nativeStateInfo()), declaredKeys);
});

// What Django says of each path on the bundled example, asked of Django itself.
function djangoVerdicts(root, settings, table) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-verdicts-'));
  const file = path.join(dir, 'lookups.json');
  fs.writeFileSync(file, JSON.stringify(table));
  const script = path.join(__dirname, '..', 'django', 'django_registry.py');
  const out = execFileSync('/usr/bin/python3', [script, '--verdicts', root, settings, file], { encoding: 'utf8' });
  return out.trim().split('\n').map((line) => line.split('\t'));
}

test('lookups on the bundled example are judged as Django judges them', () => {
  const table = [
    'pk', 'id', 'author_id', 'author__id', 'author', 'author__name', 'author__name__icontains',
    'comment__text', 'comment_set__text', 'comment', 'title__year', 'title__icontains', 'created__year',
    'created__year__gte', 'created__date', 'tags__name', 'replies__title', 'parent__parent__title',
    'author__user__username', 'rating__in', 'nope', 'title__nope', 'author__nope',
  ].map((p) => ['blog.Post', p]);
  const verdicts = djangoVerdicts(examples, 'mysite.settings', table);
  assert.strictEqual(verdicts.length, table.length, 'Django answered every path');
  addon.nativeInit(examples, true, django);
  const methods = ['filter', 'order_by', 'values', 'select_related'];
  const differences = [];
  for (const [label, p, ...flags] of verdicts) {
    methods.forEach((method, i) => {
      const ours = parseDoc(addon.nativeResolveLookupPath(label, p, method));
      if (ours.resolved !== (flags[i] === '1')) differences.push(`${method}(${p}): Django ${flags[i]}, ours ${ours.resolved}`);
    });
  }
  assert.deepStrictEqual(differences, []);

  // Failures say where and why, in Django's words.
  const refused = parseDoc(addon.nativeResolveLookupPath('blog.Post', 'title__year', 'filter'));
  assert.strictEqual(refused.reason, 'unknown_lookup');
  assert.strictEqual(refused.missingSegment, 'year');
  assert.match(refused.message, /Unsupported lookup 'year' for CharField/);
  const manyValued = parseDoc(addon.nativeResolveLookupPath('blog.Post', 'tags', 'select_related'));
  assert.strictEqual(manyValued.reason, 'many_valued_relation');
  const transformed = parseDoc(addon.nativeResolveLookupPath('blog.Post', '-created__year', 'order_by'));
  assert.deepStrictEqual(transformed.terminalType, { isTransformed: true, outputFieldKind: 'IntegerField', pythonType: 'int' });
});

test('completion offers query names in filters and accessors in prefetch_related', () => {
  addon.nativeInit(examples, true, django);
  const names = (prefix, method) =>
    parseDoc(addon.nativeListLookupPathCompletions('blog.Post', prefix, method)).items.map((i) => i.name);
  assert.ok(names('', 'filter').includes('comment'));
  assert.ok(!names('', 'filter').includes('comment_set'));
  assert.ok(names('', 'prefetch_related').includes('comment_set'));
  assert.deepStrictEqual(names('', 'select_related').sort(), ['author', 'parent']);
  const afterDate = names('created__', 'filter');
  assert.ok(afterDate.includes('year') && afterDate.includes('gte') && !afterDate.includes('title'));
  assert.deepStrictEqual(names('created__', 'order_by').includes('gte'), false);
  const afterRelation = parseDoc(addon.nativeListLookupPathCompletions('blog.Post', 'author__', 'filter'));
  assert.strictEqual(afterRelation.currentModelLabel, 'blog.Author');
  assert.ok(afterRelation.items.some((i) => i.name === 'name') && afterRelation.items.some((i) => i.name === 'isnull'));
});

// Every answer a client may ask of a model, for the comparison of two states.
function answers(labels) {
  const out = {};
  const paths = ['pk', 'id', 'owner', 'owner_id', 'owner__username', 'title__icontains', 'created__year',
    'order__buyer', 'order_set', 'tags__name', 'nope', '-created'];
  for (const label of labels) {
    for (const p of paths) {
      for (const method of ['filter', 'order_by', 'values', 'select_related', 'prefetch_related']) {
        out[`${label} ${method}(${p})`] = addon.nativeResolveLookupPath(label, p, method).toString();
      }
    }
    for (const prefix of ['', 'o', 'owner__', 'created__']) {
      out[`${label} complete(${prefix})`] = addon.nativeListLookupPathCompletions(label, prefix, 'filter').toString();
    }
    for (const kind of ['instance', 'manager', 'queryset', 'model_class', 'related_manager']) {
      out[`${label} members(${kind})`] = addon.nativeListOrmMemberCompletions(label, kind).toString();
    }
    out[`${label} target`] = addon.nativeResolveRelationTarget(label)?.toString();
  }
  out.targets = addon.nativeListRelationTargets('')?.toString();
  return out;
}

test('a django state restored from its surface answers as the cold state, before and after the merge', async () => {
  addon.nativeInit(atlas, true, django);
  const labels = parseDoc(addon.nativeListRelationTargets('')).map((t) => t.label ?? t.modelLabel ?? t);
  assert.ok(labels.length >= 20, `expected the atlas models, got ${labels.length}`);
  const order = parseDoc(addon.nativeResolveRelationTarget('orders.Order')).target;
  assert.deepStrictEqual(order.managerNames, ['objects', 'published']);
  // Custom methods by manager: _default_manager is the default one under another name.
  const member = (name, manager) => parseDoc(addon.nativeResolveOrmMember('orders.Order', 'manager', name, manager));
  assert.strictEqual(member('open', '_default_manager').source, 'project');
  assert.strictEqual(member('open', 'published'), null);
  assert.strictEqual(member('published', 'published').signature, '(self)');
  const cold = answers(labels);

  const surface = addon.buildSurfaceIndexJson(atlas, django);
  const summary = addon.nativeInitFromSurface(atlas, surface, django);
  assert.strictEqual(summary.source, 'surface');
  assert.strictEqual(addon.nativeStateInfo().analysis, 'django');
  assert.deepStrictEqual(answers(labels), cold);

  assert.strictEqual(await addon.nativeEnsureAstModules(atlas), true);
  assert.deepStrictEqual(answers(labels), cold);
});

test('surfaces of the two analyses are never mixed up', () => {
  const declared = addon.buildSurfaceIndexJson(examples);
  const djangoSurface = addon.buildSurfaceIndexJson(examples, django);
  assert.strictEqual(addon.buildSurfaceIndexJson(examples).equals(declared), true, 'the declared surface is unchanged');
  const wrongKind = addon.nativeInitFromSurface(examples, declared, django);
  assert.ok(wrongKind instanceof Error);
  assert.match(wrongKind.message, /not a django analysis surface/);
  const asDeclared = addon.nativeInitFromSurface(examples, djangoSurface);
  assert.ok(asDeclared instanceof Error);
  assert.match(asDeclared.message, /surfaceIndex JSON parse failed/);

  // Damaged django surfaces are returned errors, and the installed state stays.
  addon.nativeInit(examples, true, django);
  const before = addon.nativeStateInfo().builtAtMs;
  const head = '{"analysis":"django","format":2';
  const damaged = [
    [djangoSurface.subarray(0, djangoSurface.length >> 1), /parse failed: /],
    [Buffer.from(`${head},"models":[[1]]}`), /expected a string at byte/],
    [Buffer.from(`${head},"models":${'['.repeat(100000)}}`), /parse failed/],
    [Buffer.from(`${head}} trailing`), /unexpected text after the document/],
    [Buffer.from('{"analysis":"django","format":99}'), /not a django analysis surface of format 2/],
    [Buffer.from(`${head},"models":[["a.B","a","B","a.models","",1,2,false,false,false,"a.B",[],"id",[["x","x","CharField","CharField","","CharField",4294967296,0,"","","","","","",0,0]],[]]]}`),
      /unsigned 32-bit integer/],
  ];
  for (const [bytes, message] of damaged) {
    const result = addon.nativeInitFromSurface(examples, bytes, django);
    assert.ok(result instanceof Error, bytes.toString().slice(0, 80));
    assert.match(result.message, message);
  }
  assert.strictEqual(addon.nativeStateInfo().builtAtMs, before);
  // A well-formed document with escapes restores its texts exactly.
  const escaped = Buffer.from(`${head},"models":[["a.B","a","B","a.models","caf\\u00e9/\\"q\\".py",1,2,false,false,false,"a.B",[],"id",[],[]]]}`);
  assert.strictEqual(addon.nativeInitFromSurface(examples, escaped, django).modelCount, 1);
  assert.strictEqual(parseDoc(addon.nativeResolveRelationTarget('a.B')).target.filePath, 'café/"q".py');
});

test('get_user_model() is the model AUTH_USER_MODEL names, in call sites of a django state and after a restore', () => {
  const ws = makeWorkspace({
    'manage.py': 'import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "site_cfg.settings")\n',
    'site_cfg/__init__.py': '',
    'site_cfg/settings.py': 'INSTALLED_APPS = ["people"]\nAUTH_USER_MODEL = "people.Member"\n',
    'people/__init__.py': '',
    'people/models.py': 'from django.db import models\nclass Member(models.Model):\n    nick = models.CharField(max_length=9)\n',
    'people/views.py': [
      'from django.contrib.auth import get_user_model',
      'def f():',
      '    return get_user_model().objects.filter(nick__iexact="x")',
      '',
    ].join('\n'),
  });
  const sites = () => JSON.parse(addon.nativeOrmCallSites(path.join(ws, 'people', 'views.py'))).sites
    .map((s) => [s.model, s.method, s.lookups.map((l) => l.path)]);
  addon.nativeInit(ws, true);
  assert.deepStrictEqual(sites(), [], 'the declared analysis does not know the user model');
  addon.nativeInit(ws, true, { analysis: 'django' });
  const cold = sites();
  assert.deepStrictEqual(cold, [['people.Member', 'filter', ['nick__iexact']]]);
  addon.nativeInitFromSurface(ws, addon.buildSurfaceIndexJson(ws, { analysis: 'django' }), { analysis: 'django' });
  assert.deepStrictEqual(sites(), cold);
});
