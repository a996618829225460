'use strict';
// The pieces of `ormsight check` that need no workspace: noqa comments, rule selection,
// column conversion, "did you mean", the configuration file and the output formats.
const test = require('node:test');
const assert = require('node:assert/strict');
const { makeWorkspace } = require('./helpers.js');
const { noqaOf, applyNoqa } = require('../../lib/check/noqa.js');
const { enabledCodes, checkSelectors } = require('../../lib/check/rules.js');
const { toUtf16, fromUtf16 } = require('../../lib/check/positions.js');
const { closest, suggestion } = require('../../lib/check/suggest.js');
const { readConfig, ConfigError } = require('../../lib/check/config.js');
const { render } = require('../../lib/check/formats.js');

test('noqa comments are read as flake8 reads them', () => {
  const cases = [
    ['x = 1', null],
    ['Post.objects.filtr()  # noqa', 'all'],
    ['Post.objects.filtr()  # NOQA:ORM007', ['ORM007']],
    ['Post.objects.filtr()  # noqa: ORM007, ORM001', ['ORM007', 'ORM001']],
    ['Post.objects.filtr()  # noqa: orm00', ['ORM00']],
    ['s = "# noqa"', null],
    ["s = '#'  # noqa: ORM001", ['ORM001']],
    ['s = """# noqa"""', null],
    ['x = 1  # type: ignore  # noqa', 'all'],
  ];
  for (const [line, want] of cases) assert.deepEqual(noqaOf(line), want, line);
  const findings = [{ line: 1, code: 'ORM001' }, { line: 1, code: 'ORM007' }, { line: 2, code: 'ORM002' }, { line: 3, code: 'ORM005' }];
  const kept = applyNoqa(findings, ['a()  # noqa: ORM001', 'b()  # noqa', 'c()  # noqa: ORM']);
  assert.deepEqual(kept, [{ line: 1, code: 'ORM007' }]);
});

test('select and ignore take codes and prefixes; a selector matching nothing is refused', () => {
  const cases = [
    [{}, 9],
    [{ select: ['ORM001'] }, ['ORM001']],
    [{ select: ['orm00'], ignore: ['ORM000', 'ORM007'] }, ['ORM001', 'ORM002', 'ORM003', 'ORM004', 'ORM005', 'ORM006', 'ORM008']],
    [{ ignore: ['ORM'] }, []],
    [{ select: ['ORM005', 'ORM006'], ignore: ['ORM006'] }, ['ORM005']],
  ];
  for (const [opts, want] of cases) {
    const got = [...enabledCodes(opts)].sort();
    if (typeof want === 'number') assert.equal(got.length, want);
    else assert.deepEqual(got, want, JSON.stringify(opts));
  }
  assert.throws(() => checkSelectors(['E501'], '--select'), /E501 matches no rule/);
  assert.doesNotThrow(() => checkSelectors(['ORM', 'orm001'], '--select'));
});

test('columns convert between characters and UTF-16 code units', () => {
  const line = 'x = "😀é"; Post.objects';  // the emoji is two UTF-16 units, one character
  const cases = [[0, 0], [5, 5], [6, 7], [7, 8], [10, 11], [line.length, line.length + 1]];
  for (const [chars, units] of cases) {
    assert.equal(toUtf16(line, chars), units, `toUtf16 ${chars}`);
    assert.equal(fromUtf16(line, units), chars, `fromUtf16 ${units}`);
  }
});

test('did you mean: the closest name when it is a slip, nothing when it is another word', () => {
  const names = ['author', 'title', 'tags', 'created', 'rating'];
  const cases = [['autor', 'author'], ['titel', 'title'], ['tag', 'tags'], ['x', null], ['modified', null], ['Created', 'created']];
  for (const [wrong, want] of cases) assert.equal(closest(wrong, names), want, wrong);
  assert.equal(closest('filtr', ['filter', 'first', 'exclude']), 'filter');
});

test('a fix applied without asking needs one name within two edits', () => {
  const cases = [
    // wrong, names, suggested, unique
    ['autor', ['author', 'title'], 'author', true],
    ['filtr', ['filter', 'first', 'exclude'], 'filter', true],
    ['fltr', ['filter'], 'filter', true],
    ['titl', ['title', 'tile'], 'title', false],
    ['creted', ['created', 'creator'], 'created', true],
    ['creatd', ['created', 'creator'], 'created', false],
    ['nme', ['name', 'email'], 'name', true],
    ['nothing', ['title'], null, false],
  ];
  for (const [wrong, names, to, unique] of cases) {
    const s = suggestion(wrong, names);
    assert.deepEqual(s && [s.to, s.unique], to === null ? null : [to, unique], wrong);
  }
});

test('[tool.ormsight] is read, with its paths relative to the workspace, and misspellings refused', () => {
  const root = makeWorkspace({ 'pyproject.toml': '[tool.ormsight]\nsettings = "mysite.settings"\npython-paths = ["lib"]\nselect = ["ORM00"]\nignore = ["ORM007"]\nexclude = ["**/migrations"]\n' });
  const cfg = readConfig(root);
  assert.deepEqual({ ...cfg, file: undefined },
    { file: undefined, settings: 'mysite.settings', pythonPaths: [`${root}/lib`], select: ['ORM00'], ignore: ['ORM007'], exclude: ['**/migrations'] });
  assert.deepEqual(readConfig(makeWorkspace({ 'a.py': '' })).pythonPaths, []);
  const bad = [
    ['[tool.ormsight]\nignored = ["ORM001"]\n', /unknown key tool.ormsight.ignored/],
    ['[tool.ormsight]\nselect = "ORM001"\n', /select must be an array of strings/],
    ['[tool.ormsight]\nselect = ["W605"]\n', /W605 matches no rule/],
    ['[tool.ormsight]\nexclude = "migrations"\n', /exclude must be an array of strings/],
    ['[tool.ormsight\n', /pyproject.toml/],
  ];
  for (const [text, message] of bad) {
    assert.throws(() => readConfig(makeWorkspace({ 'pyproject.toml': text })), (e) => e instanceof ConfigError && message.test(e.message), text);
  }
});

test('the output formats carry every finding in their own conventions', () => {
  const findings = [
    { file: '/w/blog/views.py', line: 3, column: 24, endLine: 3, endColumn: 29, utf16Column: 25, utf16EndColumn: 30, code: 'ORM001', message: "blog.Post has no field or relation 'autor' (did you mean 'author'?)",
      suggestion: { from: 'autor', to: 'author', unique: true } },
    { file: '/w/blog/a,b.py', line: 1, column: 0, endLine: 1, endColumn: 5, utf16Column: 0, utf16EndColumn: 5, code: 'ORM007', message: '50% done: yes' },
  ];
  const options = { cwd: '/w', version: '9.9.9' };
  const text = render('text', findings, options).split('\n');
  assert.deepEqual(text, [
    "blog/views.py:3:25: ORM001 blog.Post has no field or relation 'autor' (did you mean 'author'?)",
    'blog/a,b.py:1:1: ORM007 50% done: yes',
    'Found 2 errors.',
  ]);
  assert.equal(render('text', [], options), 'All checks passed!');

  const json = JSON.parse(render('json', findings, options));
  assert.deepEqual(json[0], { filename: '/w/blog/views.py', location: { row: 3, column: 25 }, end_location: { row: 3, column: 30 },
    code: 'ORM001', message: findings[0].message, noqa_row: 3,
    fix: { applicability: 'safe', message: "Replace 'autor' with 'author'", edits: [{ content: 'author', location: { row: 3, column: 25 }, end_location: { row: 3, column: 30 } }] } });
  assert.equal(json[1].fix, null);

  const github = render('github', findings, options).split('\n');
  assert.equal(github[0], "::error title=ormsight (ORM001),file=blog/views.py,line=3,col=25,endLine=3,endColumn=30::blog/views.py:3:25: ORM001 blog.Post has no field or relation 'autor' (did you mean 'author'?)");
  assert.equal(github[1], '::error title=ormsight (ORM007),file=blog/a%2Cb.py,line=1,col=1,endLine=1,endColumn=6::blog/a,b.py:1:1: ORM007 50%25 done: yes');

  const sarif = JSON.parse(render('sarif', findings, options));
  assert.equal(sarif.version, '2.1.0');
  const run = sarif.runs[0];
  assert.equal(run.columnKind, 'utf16CodeUnits');
  assert.equal(run.tool.driver.rules[run.results[0].ruleIndex].id, 'ORM001');
  assert.deepEqual(run.results[0].locations[0].physicalLocation, {
    artifactLocation: { uri: 'file:///w/blog/views.py' }, region: { startLine: 3, startColumn: 26, endLine: 3, endColumn: 31 } });
  assert.equal(run.results[1].locations[0].physicalLocation.artifactLocation.uri, 'file:///w/blog/a,b.py');
});
