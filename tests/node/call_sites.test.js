'use strict';
// nativeOrmCallSites and nativeOrmContextAt from JavaScript: null without a state, argument
// failures thrown naming the argument, and real answers over the call_sites fixture (strings
// holding JSON, the buffer's text taking precedence over the file on disk).
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { addon, fixtures } = require('./helpers.js');

const ROOT = path.join(fixtures, 'call_sites');
const VIEWS = path.join(ROOT, 'blog', 'views.py');

function thrown(fn) {
  try {
    fn();
  } catch (e) {
    return e;
  }
  assert.fail('expected a throw');
}

test('without a state both return null', () => {
  addon.nativeDrop();
  assert.strictEqual(addon.nativeOrmCallSites(VIEWS, 'x = 1\n'), null);
  assert.strictEqual(addon.nativeOrmContextAt(VIEWS, 'x', 1, 0), null);
});

test('argument failures are thrown and name the argument', () => {
  addon.nativeInit(ROOT, true);
  const cases = [
    [() => addon.nativeOrmCallSites(), /^Argument `filePath`: /, 'StringExpected'],
    [() => addon.nativeOrmCallSites(VIEWS, 5), /^Argument `text`: /, 'StringExpected'],
    [() => addon.nativeOrmContextAt(VIEWS, null, 1, 0), /^Argument `text`: /, 'StringExpected'],
    [() => addon.nativeOrmContextAt(VIEWS, 'x', '1', 0), /^Argument `line`: expected a number$/, 'NumberExpected'],
    [() => addon.nativeOrmContextAt(VIEWS, 'x', 0, 0), /^Argument `line`: expected a line number from 1$/, 'InvalidArg'],
    [() => addon.nativeOrmContextAt(VIEWS, 'x', 1, -1), /^Argument `column`: expected a whole number/, 'InvalidArg'],
    [() => addon.nativeOrmContextAt(VIEWS, 'x', 1, 2.5), /^Argument `column`: expected a whole number/, 'InvalidArg'],
    [() => addon.nativeOrmContextAt(VIEWS, 'x', 2 ** 32, 0), /^Argument `line`: expected a whole number/, 'InvalidArg'],
    [() => addon.nativeOrmCallSites(path.join(ROOT, 'blog', 'missing.py')), /^Failed to read file `.*missing\.py`$/, 'GenericFailure'],
  ];
  for (const [fn, message, code] of cases) {
    const e = thrown(fn);
    assert.match(e.message, message);
    assert.strictEqual(e.code, code, e.message);
  }
});

test('call sites of an unsaved buffer, and of a file on disk', () => {
  addon.nativeInit(ROOT, true);
  const text = 'from blog.models import Post\nPost.objects.filter(author__name="a").order_by("-title")\n';
  const answer = addon.nativeOrmCallSites(VIEWS, text);
  assert.strictEqual(typeof answer, 'string');
  const doc = JSON.parse(answer);
  assert.strictEqual(doc.module, 'blog.views');
  assert.deepStrictEqual(doc.sites.map((s) => [s.model, s.receiver, s.method, s.line, s.column, s.lookups.map((l) => [l.path, l.lookupMethod, l.form, l.column, l.endColumn])]), [
    ['blog.Post', 'manager', 'filter', 2, 13, [['author__name', 'filter', 'keyword', 20, 32]]],
    ['blog.Post', 'queryset', 'order_by', 2, 38, [['-title', 'order_by', 'string', 48, 54]]],
  ]);
  const fromDisk = JSON.parse(addon.nativeOrmCallSites(path.join('blog', 'models', 'post.py')));
  assert.strictEqual(fromDisk.module, 'blog.models.post');
  assert.deepStrictEqual(fromDisk.sites.map((s) => `${s.model} ${s.receiver} ${s.method}`), [
    'blog.Post related_manager exclude', 'blog.Post manager filter',
  ]);
  const broken = JSON.parse(addon.nativeOrmCallSites(VIEWS, 'def f(:\n'));
  assert.deepStrictEqual(broken.sites, []);
  assert.strictEqual(broken.syntaxError.line, 1);
});

test('context at a position of a buffer that does not parse', () => {
  addon.nativeInit(ROOT, true);
  const text = 'from blog.models import Post\nPost.objects.filter(author__na\n';
  const at = JSON.parse(addon.nativeOrmContextAt(VIEWS, text, 2, 30));
  assert.deepStrictEqual(at, {
    kind: 'lookup', model: 'blog.Post', receiver: 'manager', manager: 'objects', method: 'filter',
    lookupMethod: 'filter', form: 'keyword', path: 'author__na', prefix: 'author__na',
    line: 2, column: 20, endLine: 2, endColumn: 30, annotations: [],
  });
  // The consumer's next question, answered by the existing export.
  const completions = JSON.parse(addon.nativeListLookupPathCompletions(at.model, at.prefix, at.lookupMethod).toString());
  assert.ok(completions.items.some((i) => i.name === 'name' && i.modelLabel === 'blog.Author'), JSON.stringify(completions.items.map((i) => i.name)));
  assert.strictEqual(addon.nativeOrmContextAt(VIEWS, text, 1, 3), 'null');
});

test('in the django analysis: library models and the accessors of reverse relations', () => {
  const examples = path.join(__dirname, '..', '..', 'examples');
  addon.nativeInit(examples, true, { analysis: 'django', pythonPaths: ['/usr/lib/python3/dist-packages'] });
  const text = [
    'from django.contrib.auth.models import User',
    'from blog.models import Post',
    'User.objects.filter(username="u")',
    'for p in Post.objects.all():',
    '    p.comment_set.filter(text="t")',
    '    p.author.user.groups.filter(name="g")',
    '    p.comment.filter(text="t")',
    '',
  ].join('\n');
  const doc = JSON.parse(addon.nativeOrmCallSites(path.join(examples, 'blog', 'views.py'), text));
  assert.deepStrictEqual(doc.sites.map((s) => `${s.model} ${s.receiver} ${s.method} ${s.lookups.map((l) => l.path)}`), [
    'auth.User manager filter username',
    'blog.Post manager all ',
    'blog.Comment related_manager filter text',
    'auth.Group related_manager filter name',
  ]);
  addon.nativeDrop();
});

test('in the django analysis, managers are the registry\'s, inherited ones included, and self in their classes', () => {
  const atlas = path.join(fixtures, 'django', 'atlas');
  addon.nativeInit(atlas, true, { analysis: 'django', pythonPaths: ['/usr/lib/python3/dist-packages'] });
  const text = [
    'from commerce.orders.models import Order, PriorityOrder',
    'Order.published.filter(closed=False)',
    'PriorityOrder.published.exclude(level=1)',
    'Order.objects.open()',
    'Order.unknown.filter(closed=False)',
    '',
  ].join('\n');
  const doc = JSON.parse(addon.nativeOrmCallSites(path.join(atlas, 'commerce', 'views.py'), text));
  assert.deepStrictEqual(doc.sites.map((s) => `${s.model} ${s.manager} ${s.method}`), [
    'orders.Order published filter', 'orders.PriorityOrder published exclude',
  ]);
  // A queryset method of the project's manager is a member for the member queries to judge.
  assert.deepStrictEqual(doc.members.map((m) => `${m.model} ${m.manager} ${m.name}`), [
    'orders.Order published filter', 'orders.PriorityOrder published exclude', 'orders.Order objects open',
  ]);
  // Inside a queryset class that serves one model, self is that model's queryset; OrderQuerySet
  // also serves the proxy and the child of Order, so nothing in it is certain.
  const queries = JSON.parse(addon.nativeOrmCallSites(path.join(atlas, 'catalog', 'queries.py')));
  assert.deepStrictEqual(queries.sites.map((s) => `${s.model} ${s.receiver} ${s.method} ${s.lookups.map((l) => l.path)}`), [
    'shop_catalog.Product queryset filter stock__gt', 'shop_catalog.Product queryset filter price__lt',
  ]);
  const orders = JSON.parse(addon.nativeOrmCallSites(path.join(atlas, 'commerce', 'orders', 'models.py')));
  assert.deepStrictEqual(orders.sites, []);
  addon.nativeDrop();
});
