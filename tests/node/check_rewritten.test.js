'use strict';
// `ormsight check` where what Django reads is decided at run time: a user model named by a
// computed AUTH_USER_MODEL (relations to it point at a model not known, so their reverse names
// may be any model's and get_user_model() is not typed), a queryset class that rewrites
// filter() keywords before Django reads them, and a field class that adds a field named after
// it in contribute_to_class. Nothing Django accepts is reported; typos on
// the same models still are, and Django agrees with each verdict.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { fixtures } = require('./helpers.js');

const BIN = path.join(__dirname, '..', '..', 'bin', 'ormsight.js');
const ROOT = path.join(fixtures, 'lint_rewritten');
const VIEWS = path.join(ROOT, 'club', 'views.py');

// rule, line, the text the finding covers
const EXPECTED = [
  ['ORM001', 16, 'nickame'],
  ['ORM001', 17, 'titel'],
  ['ORM001', 18, 'label'],
  ['ORM001', 19, 'label'],
  ['ORM001', 20, 'amout'],
  ['ORM001', 21, 'currency'],
];

test('a computed user model and keywords a queryset rewrites: only what is certain, as Django says', (t) => {
  const lines = fs.readFileSync(VIEWS, 'utf8').split('\n');
  const r = spawnSync(process.execPath, [BIN, 'check', '--format', 'json', '--python-path', '/usr/lib/python3/dist-packages'],
    { cwd: ROOT, encoding: 'utf8', env: process.env });
  if (/the declared-fields analysis: checking only/.test(r.stderr)) {
    t.skip('the addon has no django analysis');
    return;
  }
  assert.equal(r.status, 1, r.stderr);
  const got = JSON.parse(r.stdout).map((f) => [path.relative(ROOT, f.filename), f.code, f.location.row,
    [...lines[f.location.row - 1]].slice(f.location.column - 1, f.end_location.column - 1).join('')]);
  assert.deepEqual(got, EXPECTED.map((e) => ['club/views.py', ...e]));

  const py = spawnSync('/usr/bin/python3', [path.join(__dirname, '..', 'django', 'module_verdicts.py'), ROOT,
    'site_rw.settings', 'club/views.py'], { encoding: 'utf8' });
  assert.equal(py.status, 0, py.stderr);
  const verdicts = JSON.parse(py.stdout);
  for (const [code, line] of EXPECTED) assert.notEqual(verdicts[line], 'ok', `${code} at line ${line}: Django accepts it`);
  for (const [line, verdict] of Object.entries(verdicts)) {
    if (EXPECTED.some(([, l]) => l === Number(line))) continue;
    assert.equal(verdict, 'ok', `line ${line} is valid Django`);
  }
});
