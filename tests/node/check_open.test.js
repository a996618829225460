'use strict';
// `ormsight check` where part of the project cannot be seen: a field library and a model base
// the analysis is not given (Django is, through an extra path), fields made by a function or by
// a class defined in the model body, managers made with from_queryset, names a query makes for
// itself, a receiver assigned in two branches, a migration's historical `apps`. Names whose
// existence is not known are never reported; every other name of the same models still is,
// and Django agrees with each verdict.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { fixtures } = require('./helpers.js');

const BIN = path.join(__dirname, '..', '..', 'bin', 'ormsight.js');
const ROOT = path.join(fixtures, 'lint_open');
const LIB = path.join(fixtures, 'lint_open_lib');
const VIEWS = path.join(ROOT, 'shop', 'views.py');

// rule, line, the text the finding covers
const EXPECTED = [
  ['ORM001', 24, 'nam'],
  ['ORM002', 25, 'icontain'],
  ['ORM001', 26, 'nme'],
  ['ORM007', 27, 'featurd'],
  ['ORM001', 51, 'nmae'],
  ['ORM001', 56, 'nme'],
  ['ORM001', 57, 'nme'],
];

test('open field sets, fields of unknown kind and from_queryset managers: only what is certain, as Django says', (t) => {
  const lines = fs.readFileSync(VIEWS, 'utf8').split('\n');
  // Without an environment, and with Debian's Django (whose QuerySet and Manager give members).
  for (const extra of [[], ['--python-path', '/usr/lib/python3/dist-packages']]) {
    const r = spawnSync(process.execPath, [BIN, 'check', '--format', 'json', ...extra], { cwd: ROOT, encoding: 'utf8', env: process.env });
    if (/the declared-fields analysis: checking only/.test(r.stderr)) {
      t.skip('the addon has no django analysis');
      return;
    }
    assert.equal(r.status, 1, r.stderr);
    // Nothing outside the views (the models' own code, the data migration) is reported.
    const got = JSON.parse(r.stdout).map((f) => [path.relative(ROOT, f.filename), f.code, f.location.row,
      [...lines[f.location.row - 1]].slice(f.location.column - 1, f.end_location.column - 1).join('')]);
    assert.deepEqual(got, EXPECTED.map((e) => ['shop/views.py', ...e]), extra.join(' '));
  }

  const py = spawnSync('/usr/bin/python3', [path.join(__dirname, '..', 'django', 'module_verdicts.py'), ROOT,
    'site_open.settings', 'shop/views.py', LIB], { encoding: 'utf8' });
  assert.equal(py.status, 0, py.stderr);
  const verdicts = JSON.parse(py.stdout);
  for (const [code, line] of EXPECTED) assert.notEqual(verdicts[line], 'ok', `${code} at line ${line}: Django accepts it`);
  for (const [line, verdict] of Object.entries(verdicts)) {
    if (EXPECTED.some(([, l]) => l === Number(line))) continue;
    assert.equal(verdict, 'ok', `line ${line} is valid Django`);
  }
});
