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
