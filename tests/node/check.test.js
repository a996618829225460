'use strict';
// `ormsight check` end to end on the lint fixture, whose errors are known and confirmed by
// Django itself, and on Django's own source.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fixtures } = require('./helpers.js');
const expected = require('./lint_expected.js');

const BIN = path.join(__dirname, '..', '..', 'bin', 'ormsight.js');
const LINT = path.join(fixtures, 'lint');
const VIEWS = path.join(LINT, 'blog', 'views.py');

function check(args, cwd = LINT) {
  const r = spawnSync(process.execPath, [BIN, 'check', ...args], { cwd, encoding: 'utf8', env: process.env });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// Without the Django analysis in the addon, check says so and finds only what is certain.
const faithfulOf = (stderr) => !/the declared-fields analysis: checking only/.test(stderr);

function copyLint() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-lint-'));
  fs.cpSync(LINT, dir, { recursive: true });
  return dir;
}

test('the lint fixture: each known error is found where it is, nothing else, and Django agrees', () => {
  const r = check(['--format', 'json']);
  assert.equal(r.status, 1, r.stderr);
  const faithful = faithfulOf(r.stderr);
  const lines = fs.readFileSync(VIEWS, 'utf8').split('\n');
  const got = JSON.parse(r.stdout).map((f) => {
    assert.equal(f.filename, VIEWS);
    assert.equal(f.location.row, f.end_location.row);
    return [f.code, f.location.row, [...lines[f.location.row - 1]].slice(f.location.column - 1, f.end_location.column - 1).join('')];
  });
  const want = expected.filter(([, , , djangoOnly]) => faithful || !djangoOnly).map(([c, l, t]) => [c, l, t]);
  assert.deepEqual(got, want);

  // Django's verdicts: every expected finding is a line Django rejects; every line without
  // one (noqa lines apart) is one Django accepts.
  const py = spawnSync('/usr/bin/python3', [path.join(__dirname, '..', 'django', 'lint_verdicts.py'), LINT], { encoding: 'utf8' });
  assert.equal(py.status, 0, py.stderr);
  const verdicts = JSON.parse(py.stdout);
  for (const [code, line] of expected) assert.notEqual(verdicts[line], 'ok', `${code} at line ${line}: Django accepts it`);
  for (const [line, verdict] of Object.entries(verdicts)) {
    if (expected.some(([, l]) => l === Number(line)) || /# noqa/.test(lines[line - 1])) continue;
    assert.equal(verdict, 'ok', `line ${line} is valid Django`);
  }
});

test('selection, paths and exit codes', () => {
  const all = new Set(expected.map(([c]) => c));
  const cases = [
    // args, exit status, the codes reported (text format)
    [['--select', 'ORM007'], 1, ['ORM007']],
    [['--select', 'ORM00', '--ignore', 'ORM001,ORM005'], 1, [...all].filter((c) => c !== 'ORM001' && c !== 'ORM005')],
    [['--ignore', 'ORM'], 0, []],
    [['blog/models.py'], 0, []],
    [['blog'], 1, [...all]],
  ];
  for (const [args, status, codes] of cases) {
    const r = check(args);
    assert.equal(r.status, status, `${args.join(' ')}: ${r.stderr}`);
    const lines = r.stdout.trim().split('\n');
    const summary = lines.pop();
    assert.match(summary, status ? new RegExp(`^Found ${lines.length} errors?\\.$`) : /^All checks passed!$/);
    const reported = new Set(lines.map((l) => / (ORM\d{3}) /.exec(l)[1]));
    const faithful = faithfulOf(r.stderr);
    const want = codes.filter((c) => faithful || expected.some(([e, , , d]) => e === c && !d));
    assert.deepEqual([...reported].sort(), [...new Set(want)].sort(), args.join(' '));
    assert.deepEqual(lines, [...lines].sort((a, b) => a.localeCompare(b, 'en', { numeric: true })), 'sorted');
  }
  const usage = [
    [['--select', 'E501'], /E501 matches no rule/],
    [['--format', 'xml'], /unknown format xml/],
    [['missing.py'], /missing.py: no such file or directory/],
    [['--json'], /check does not take --json/],
  ];
  for (const [args, message] of usage) {
    const r = check(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.match(r.stderr, message);
    assert.equal(r.stdout, '');
  }
});

test('[tool.ormsight] rules apply, the command line overrides them, and a syntax error is a finding', () => {
  const dir = copyLint();
  fs.writeFileSync(path.join(dir, 'pyproject.toml'), '[tool.ormsight]\nsettings = "mysite.settings"\nignore = ["ORM001", "ORM007"]\n');
  let r = check(['--format', 'json'], dir);
  const codes = (out) => [...new Set(JSON.parse(out).map((f) => f.code))].sort();
  assert.ok(!codes(r.stdout).includes('ORM001') && !codes(r.stdout).includes('ORM007'), r.stdout);
  assert.ok(codes(r.stdout).includes('ORM002'));
  r = check(['--format', 'json', '--ignore', 'ORM002'], dir);
  assert.ok(codes(r.stdout).includes('ORM001') && !codes(r.stdout).includes('ORM002'), r.stdout);

  fs.writeFileSync(path.join(dir, 'pyproject.toml'), '[tool.ormsight]\nignor = ["ORM001"]\n');
  r = check([], dir);
  assert.equal(r.status, 2);
  assert.match(r.stderr, /unknown key tool.ormsight.ignor/);

  fs.rmSync(path.join(dir, 'pyproject.toml'));
  fs.writeFileSync(path.join(dir, 'blog', 'broken.py'), 'from blog.models import Post\n\ndef f(:\n    pass\n');
  r = check(['--format', 'json', 'blog/broken.py'], dir);
  assert.equal(r.status, 1, r.stderr);
  const [finding] = JSON.parse(r.stdout);
  assert.equal(finding.code, 'ORM000');
  assert.equal(finding.location.row, 3);
});

test('the settings module named in [tool.ormsight] or with --settings is the one analysed', () => {
  const dir = copyLint();
  // Settings without the blog app: Django would register none of its models, so nothing there
  // can be judged, let alone reported.
  fs.writeFileSync(path.join(dir, 'mysite', 'bare.py'), 'INSTALLED_APPS = ["django.contrib.contenttypes"]\n');
  fs.writeFileSync(path.join(dir, 'pyproject.toml'), '[tool.ormsight]\nsettings = "mysite.bare"\n');
  const bare = check(['--format', 'json'], dir);
  assert.equal(bare.status, 0, bare.stdout + bare.stderr);
  assert.deepEqual(JSON.parse(bare.stdout), []);
  const overridden = check(['--format', 'json', '--settings', 'mysite.settings'], dir);
  assert.equal(overridden.status, 1, overridden.stderr);
  assert.ok(JSON.parse(overridden.stdout).length > 0);
  fs.writeFileSync(path.join(dir, 'pyproject.toml'), '[tool.ormsight]\nsettings = "mysite settings"\n');
  const bad = check([], dir);
  assert.equal(bad.status, 2);
  assert.match(bad.stderr, /tool.ormsight.settings must be a dotted module name/);
});

// Findings on Django's own source (Debian's python3-django) that were looked at: each is a
// real error or a limitation the README documents. Anything else found there is a false
// report, since Django's source is valid Django.
const REVIEWED_IN_DJANGO = [
  // [file, line, code, why]
];

test("Django's own source: nothing reported but reviewed findings", () => {
  const site = '/usr/lib/python3/dist-packages';
  assert.ok(fs.existsSync(path.join(site, 'django', 'db', 'models', 'query.py')), 'python3-django is installed by scripts/setup.sh');
  const r = check(['--format', 'json', 'django'], site);
  assert.ok(r.status === 0 || r.status === 1, r.stderr);
  const unreviewed = JSON.parse(r.stdout)
    .map((f) => [path.relative(site, f.filename), f.location.row, f.code, f.message])
    .filter(([file, line, code]) => !REVIEWED_IN_DJANGO.some(([rf, rl, rc]) => rf === file && rl === line && rc === code));
  assert.deepEqual(unreviewed, []);
});

test('a module declaring its encoding is decoded as CPython decodes it', () => {
  const dir = copyLint();
  const body = (cookie, text) => `${cookie}from blog.models import Post\nNOTE = "${text}"; Post.objects.filter(titel=1)\n`;
  const column = (text) => `NOTE = "${text}"; Post.objects.filter(`.length + 1;
  const cases = [
    // file, bytes, what is reported: [code, line, column] or a note
    ['latin1.py', Buffer.from(body('# -*- coding: latin-1 -*-\n', 'café ÿ'), 'latin1'), ['ORM001', 3, column('café ÿ')]],
    ['cp1252.py', Buffer.concat([Buffer.from('#!/usr/bin/env python\n# vim: set fileencoding=cp1252 :\nfrom blog.models import Post\nNOTE = "'),
      Buffer.from([0x80, 0x93]), Buffer.from('"; Post.objects.filter(titel=1)\n')]), ['ORM001', 4, column('€“')]],
    ['utf8.py', Buffer.from(body('# coding: utf-8\n', 'é€')), ['ORM001', 3, column('é€')]],
    // The declaration counts on the second line only after a blank or comment line.
    ['late.py', Buffer.from(body('import os\n# coding: latin-1\n', 'é'), 'latin1'), ['ORM000', 1, 1]],
    ['ascii.py', Buffer.from(body('# coding: ascii\n', 'é'), 'latin1'), /ascii\.py: not checked: byte 0xe9 at offset \d+ is not ascii/],
    ['cp1252bad.py', Buffer.concat([Buffer.from('# coding: cp1252\nX = "'), Buffer.from([0x81]), Buffer.from('"\n')]), /not checked: byte 0x81 .* undefined in cp1252/],
    ['sjis.py', Buffer.from(body('# coding: shift_jis\n', 'x')), /sjis\.py: not checked: encoding shift_jis is not supported/],
  ];
  for (const [file, bytes] of cases) fs.writeFileSync(path.join(dir, 'blog', file), bytes);
  for (const [file, , want] of cases) {
    const r = check(['--format', 'json', path.join('blog', file)], dir);
    if (want instanceof RegExp) {
      assert.equal(r.status, 0, `${file}: ${r.stdout}${r.stderr}`);
      assert.match(r.stderr, want, file);
      continue;
    }
    assert.equal(r.status, 1, `${file}: ${r.stderr}`);
    const found = JSON.parse(r.stdout).map((f) => [f.code, f.location.row, f.location.column]);
    assert.deepEqual(found, [want], file);
  }
});

test('--fix applies the fixes with one reading, says what it changed, and reports the rest', () => {
  const dir = copyLint();
  const file = path.join(dir, 'blog', 'views.py');
  const before = fs.readFileSync(file, 'utf8').split('\n');
  const fixes = [
    // line, name written, name put in its place
    [20, 'autor', 'author'],
    [21, 'icontain', 'icontains'],
    [27, 'filtr', 'filter'],
    [31, 'bodyy', 'body'],
  ];
  const r = check(['--fix'], dir);
  assert.equal(r.status, 1, r.stderr);
  const out = r.stdout.trim().split('\n');
  const fixedLines = out.filter((l) => / fixed: /.test(l));
  assert.deepEqual(fixedLines.map((l) => /^blog\/views\.py:(\d+):\d+: ORM\d+ fixed: '(\w+)' -> '(\w+)'$/.exec(l).slice(1)),
    fixes.map(([l, a, b]) => [String(l), a, b]));
  const after = fs.readFileSync(file, 'utf8').split('\n');
  for (const [line, from, to] of fixes) assert.equal(after[line - 1], before[line - 1].replace(from, to));
  assert.deepEqual(after.filter((_, i) => !fixes.some(([l]) => l === i + 1)), before.filter((_, i) => !fixes.some(([l]) => l === i + 1)));
  // What remains is what has no fix of one reading, judged on the fixed file.
  const faithful = faithfulOf(r.stderr);
  const remaining = expected.filter(([, l, , d]) => !fixes.some(([fl]) => fl === l) && (faithful || !d)).map(([c, l]) => `${c}:${l}`);
  assert.deepEqual(out.filter((l) => / ORM\d+ (?!fixed)/.test(l)).map((l) => { const m = /:(\d+):\d+: (ORM\d+)/.exec(l); return `${m[2]}:${m[1]}`; }), remaining);
  assert.equal(out.at(-1), `Found ${remaining.length} errors.`);
  // Nothing is left to fix the second time.
  const again = check(['--fix'], dir);
  assert.doesNotMatch(again.stdout, / fixed: /);
  assert.deepEqual(fs.readFileSync(file, 'utf8').split('\n'), after);
});

test('a relation to a model that is not registered is reported where Django refuses it, with a fix', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-targets-'));
  fs.cpSync(path.join(fixtures, 'targets'), dir, { recursive: true });
  // Django's verdict: the fields its system checks refuse as relations to unknown models.
  const py = spawnSync('/usr/bin/python3', ['manage.py', 'check'], { cwd: dir, encoding: 'utf8' });
  const refused = [...new Set([...py.stderr.matchAll(/^(\w+\.\w+\.\w+): \(fields\.E300\)/gm)].map((m) => m[1]))].sort();
  assert.ok(refused.length >= 3, py.stderr);
  const r = check(['--format', 'json'], dir);
  assert.equal(r.status, 1, r.stderr);
  const found = JSON.parse(r.stdout);
  assert.ok(found.every((f) => f.code === 'ORM008'), r.stdout);
  assert.deepEqual(found.map((f) => /^\w+ (\w+\.\w+\.\w+) names/.exec(f.message)[1]).sort(), refused);
  const lines = fs.readFileSync(path.join(dir, 'projects', 'models.py'), 'utf8').split('\n');
  for (const f of found) {
    const quoted = /names '([^']+)'/.exec(f.message)[1];
    assert.equal(lines[f.location.row - 1].slice(f.location.column - 1, f.end_location.column - 1), quoted);
  }
  assert.match(found.find((f) => f.message.includes('Projectt')).message, /\(did you mean 'projects\.Project'\?\)$/);
  // The declared analysis does not know what Django registers: nothing is said.
  assert.equal(check(['--analysis', 'declared'], dir).status, 0);
  // A fix with one reading is applied; Django then no longer refuses that field.
  const fixed = check(['--fix'], dir);
  assert.match(fixed.stdout, /^projects\/models\.py:16:\d+: ORM008 fixed: 'projects\.Projectt' -> 'projects\.Project'$/m);
  const after = spawnSync('/usr/bin/python3', ['manage.py', 'check'], { cwd: dir, encoding: 'utf8' });
  assert.doesNotMatch(after.stderr, /projects\.Task\.project: \(fields\.E300\)/);
});

test('exclude globs in [tool.ormsight] and --exclude leave files out; a baseline reports only new findings', () => {
  const dir = copyLint();
  fs.writeFileSync(path.join(dir, 'blog', 'more.py'), 'from blog.models import Post\n\nPost.objects.filter(titel=1)\n');
  const files = (r) => [...new Set(r.stdout.trim().split('\n').slice(0, -1).map((l) => l.split(':')[0]))].sort();
  const cases = [
    // pyproject exclude, --exclude args, files reported
    [null, [], ['blog/more.py', 'blog/views.py']],
    [null, ['--exclude', 'blog/views.py'], ['blog/more.py']],
    [null, ['--exclude', 'more.py', '--exclude', 'views.*'], []],
    [null, ['--exclude', 'blog'], []],
    [null, ['--exclude', '**/m*.py'], ['blog/views.py']],
    [null, ['--exclude', 'b*/v?ews.py'], ['blog/more.py']],
    [null, ['--exclude', 'views'], ['blog/more.py', 'blog/views.py']],
    [['blog/more.py'], [], ['blog/views.py']],
    [['blog/more.py'], ['--exclude', 'blog/views.py'], []],
  ];
  for (const [config, args, want] of cases) {
    const toml = path.join(dir, 'pyproject.toml');
    if (config) fs.writeFileSync(toml, `[tool.ormsight]\nexclude = ${JSON.stringify(config)}\n`);
    else fs.rmSync(toml, { force: true });
    const r = check(args, dir);
    assert.equal(r.status, want.length ? 1 : 0, `${config} ${args.join(' ')}: ${r.stderr}`);
    assert.deepEqual(want.length ? files(r) : [], want, `${config} ${args.join(' ')}`);
  }
  fs.rmSync(path.join(dir, 'pyproject.toml'));

  // The first run records what there is; later runs report what is new, wherever lines moved.
  const baseline = path.join(dir, 'baseline.json');
  const first = check(['--baseline', baseline], dir);
  assert.equal(first.status, 0, first.stderr);
  assert.match(first.stderr, new RegExp(`wrote ${baseline.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')} with ${expected.length + 1} findings`));
  assert.equal(check(['--baseline', baseline], dir).status, 0);
  const views = path.join(dir, 'blog', 'views.py');
  fs.writeFileSync(views, `# a line above moves every finding\n${fs.readFileSync(views, 'utf8')}\ndef more():\n    Post.objects.filter(titel=1)\n`);
  const later = check(['--format', 'json', '--baseline', baseline], dir);
  assert.equal(later.status, 1, later.stderr);
  const found = JSON.parse(later.stdout);
  assert.deepEqual(found.map((f) => [path.relative(dir, f.filename), f.code, f.location.row]),
    [['blog/views.py', 'ORM001', fs.readFileSync(views, 'utf8').split('\n').length - 1]]);
  fs.writeFileSync(baseline, '{"not": "a baseline"}');
  const broken = check(['--baseline', baseline], dir);
  assert.equal(broken.status, 2);
  assert.match(broken.stderr, /--baseline .*: .* is not an ormsight baseline/);
});

// Opened at the repository root, a project in src/ or one folder down is judged as at its own
// directory: call sites name their modules from the import roots the analysis found, so the
// receivers are typed and the typo is found, through a re-exporting module too.
test('a project below the repository root: the same findings at the root as at its directory', () => {
  const files = (dir) => ({
    [`${dir}manage.py`]: 'import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "conf.settings")\n',
    [`${dir}conf/__init__.py`]: '',
    [`${dir}conf/settings.py`]: 'INSTALLED_APPS = ["django.contrib.contenttypes", "shop"]\n',
    [`${dir}shop/__init__.py`]: '',
    [`${dir}shop/models.py`]: 'from django.db import models\n\nclass Item(models.Model):\n    name = models.CharField(max_length=9)\n',
    [`${dir}shop/views.py`]: 'from shop.models import Item\nfrom .models import Item as Same\n\n\n' +
      'def f():\n    Same.objects.filter(nmae="x")\n    return Item.objects.filter(nmae="x")\n',
    [`${dir}shop/reexport.py`]: 'from .models import *\n',
    [`${dir}shop/api.py`]: 'from shop.reexport import Item\n\nItem.objects.filter(nmae="x")\n',
  });
  for (const dir of ['src/', 'project/']) {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-below-'));
    for (const [name, text] of Object.entries(files(dir))) {
      fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
      fs.writeFileSync(path.join(root, name), text);
    }
    const found = (cwd) => {
      const r = check(['--format', 'json'], cwd);
      return JSON.parse(r.stdout).map((f) => `${path.relative(root, f.filename)}:${f.location.row}:${f.code}`);
    };
    const atOwn = found(path.join(root, dir));
    assert.deepEqual(atOwn, [`${dir}shop/api.py:3:ORM001`, `${dir}shop/views.py:6:ORM001`, `${dir}shop/views.py:7:ORM001`], dir);
    assert.deepEqual(found(root), atOwn, dir);
  }
});
