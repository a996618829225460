'use strict';
// The judge on call-site documents of the contract's shape, one site per case, against the
// lint fixture's models: what is reported, and above all what must not be (names Django
// resolves at run time, annotations, custom managers, assertRaises(FieldError), ...).
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { addon, fixtures } = require('./helpers.js');
const { createJudge } = require('../../lib/check/judge.js');
const { initAnalysis } = require('../../lib/check/analysis.js');

const root = path.join(fixtures, 'lint');

function site(model, method, lookupMethod, lookupPath, extra = {}) {
  const column = 20;
  return {
    model, receiver: 'manager', manager: 'objects', method, line: 1, column: 5, endLine: 1, endColumn: 5 + method.length,
    annotations: [], expectsFieldError: false, ...extra,
    lookups: [{ path: lookupPath, lookupMethod, form: extra.form ?? 'keyword', line: 1, column, endLine: 1, endColumn: column + lookupPath.length }],
  };
}

// A code, or [the django analysis's, the declared one's] where they differ: the declared
// analysis cannot see some errors, and must then say nothing.
const expect = (code, faithful) => (Array.isArray(code) ? code[faithful ? 0 : 1] : code);

for (const analysis of ['django', 'declared']) {
test(`${analysis} analysis: each lookup gets Django's verdict, and nothing Django accepts is reported`, () => {
  const { faithful } = initAnalysis(addon, root, { analysis });
  assert.equal(faithful, analysis === 'django');
  const judge = createJudge(addon, { faithful, root });
  const cases = [
    // model, method, lookupMethod, path, extra, code or null, the text the finding covers
    ['blog.Post', 'filter', 'filter', 'autor__name', {}, 'ORM001', 'autor'],
    ['blog.Post', 'filter', 'filter', 'author__nam', {}, 'ORM001', 'nam'],
    ['blog.Post', 'filter', 'filter', 'pk', {}, null],
    ['blog.Post', 'filter', 'filter', 'author__pk__in', {}, null],
    ['blog.Post', 'filter', 'filter', 'author_id', {}, null],
    ['blog.Post', 'filter', 'filter', 'title_id', {}, 'ORM001', 'title_id'],
    ['blog.Post', 'filter', 'filter', 'title__icontain', {}, 'ORM002', 'icontain'],
    ['blog.Post', 'filter', 'filter', 'title__name__exact', {}, 'ORM004', 'name'],
    ['blog.Post', 'filter', 'filter', 'author__icontains', {}, ['ORM003', null], 'icontains'],
    ['blog.Post', 'filter', 'filter', 'author__name__icontains', {}, null],
    ['blog.Post', 'filter', 'filter', 'comments__body__contains', {}, null],
    ['blog.Tag', 'filter', 'filter', 'post__title', {}, null],
    ['blog.Post', 'select_related', 'select_related', 'tags', { form: 'string' }, ['ORM005', null], 'tags'],
    ['blog.Post', 'filter', 'filter', 'n__gt', { annotations: ['n'] }, null],
    ['blog.Post', 'filter', 'filter', 'nope', { expectsFieldError: true }, null],
    ['blog.Post', 'order_by', 'order_by', '?', { form: 'string' }, null],
    ['blog.Post', 'order_by', 'order_by', '-craeted', { form: 'string' }, 'ORM001', 'craeted'],
    ['blog.Post', 'order_by', 'order_by', '-created', { form: 'string' }, null],
    ['blog.Post', 'select_related', 'select_related', 'title', { form: 'string' }, 'ORM005', 'title'],
    ['blog.Post', 'select_related', 'select_related', 'author', { form: 'string' }, null],
    ['blog.Post', 'prefetch_related', 'prefetch_related', 'rating', { form: 'string' }, 'ORM006', 'rating'],
    ['blog.Post', 'prefetch_related', 'prefetch_related', 'headline', { form: 'string' }, null],
    ['blog.Post', 'annotate', 'annotate', 'n', {}, null],
    ['blog.Post', 'annotate', 'annotate', 'commments', { form: 'string' }, 'ORM001', 'commments'],
    ['blog.Post', 'filter', 'F', 'ratin', { form: 'F' }, 'ORM001', 'ratin'],
    ['blog.Post', 'create', 'create', 'whatever', {}, null],  // Post defines __init__
    ['blog.Post', 'create', 'create', 'headline', {}, null],
    ['blog.Comment', 'create', 'create', 'bodyy', {}, 'ORM001', 'bodyy'],
    ['blog.Comment', 'create', 'create', 'post_id', {}, null],
    ['blog.Comment', 'update', 'update', 'body', {}, null],
    ['blog.Comment', 'update', 'update', 'bodyy', {}, 'ORM001', 'bodyy'],
    ['blog.Page', 'filter', 'filter', 'visible', {}, null],  // PageManager.filter takes its own keywords
  ];
  for (const [model, method, lookupMethod, lookupPath, extra, codes, covered] of cases) {
    const code = expect(codes, faithful);
    const text = `${' '.repeat(20)}${lookupPath}`;
    const findings = judge.judge({ sites: [site(model, method, lookupMethod, lookupPath, extra)], members: [] }, [text]);
    const what = `${model} ${method}(${lookupPath})`;
    assert.deepEqual(findings.map((f) => f.code), code ? [code] : [], `${what}: ${findings.map((f) => f.message).join('; ')}`);
    if (code) assert.equal(text.slice(findings[0].column, findings[0].endColumn), covered, what);
  }
});
}

test('members: unknown ones are reported with the closest, plain attributes are not, custom managers as far as known', () => {
  const { faithful } = initAnalysis(addon, root, { analysis: 'declared' });
  const judge = createJudge(addon, { faithful, root });
  const member = (model, name) => ({ model, receiver: 'manager', manager: 'objects', name, line: 1, column: 0, endLine: 1, endColumn: name.length });
  const cases = [
    ['blog.Post', 'filtr', "blog.Post.objects has no member 'filtr' (did you mean 'filter'?)"],
    ['blog.Post', 'filter', null],
    ['blog.Post', 'model', null],
    ['blog.Post', '_db', null],
    ['blog.Page', 'published', null],  // the declared fields do not show PageManager's methods
  ];
  for (const [model, name, message] of cases) {
    const findings = judge.judge({ sites: [], members: [member(model, name)] }, [name]);
    assert.deepEqual(findings.map((f) => f.message), message ? [message] : [], name);
  }
  initAnalysis(addon, root, { analysis: 'django' });
  const django = createJudge(addon, { faithful: true, root });
  const published = django.judge({ sites: [], members: [member('blog.Page', 'published'), member('blog.Page', 'filter')] }, ['published']);
  assert.deepEqual(published.map((f) => f.message), ["blog.Page.objects has no member 'published'"]);
  const syntax = judge.judge({ syntaxError: { line: 2, column: 4, message: 'invalid syntax' }, sites: [], members: [] }, ['', 'def f(:']);
  assert.deepEqual(syntax.map((f) => [f.code, f.line, f.column]), [['ORM000', 2, 4]]);
});
