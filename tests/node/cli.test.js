'use strict';
// The command line against the bundled example and a fixture: output, exit codes, caching.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makeWorkspace } = require('./helpers.js');

const repo = path.join(__dirname, '..', '..');
const cli = path.join(repo, 'bin', 'ormsight.js');

function run(...args) {
  const r = spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8', env: process.env });
  return { code: r.status, out: r.stdout, err: r.stderr };
}

test('summary of the example lists apps, models and relations', () => {
  const r = run();
  assert.strictEqual(r.code, 0, r.err);
  assert.match(r.out, /state from Python sources/);
  assert.match(r.out, /files parsed: \d+, failed to parse: 0/);
  assert.match(r.out, /blog\.Post: 5 fields; relations author -> blog\.Author, tags -> blog\.Tag, parent -> blog\.Post; reverse replies, comment_set/);
  const json = JSON.parse(run('summary', '--json').out);
  assert.strictEqual(json.from, 'sources');
  assert.ok(json.models.some((m) => m.label === 'shop.Product'));
});

test('a file that fails to parse is named in the summary', () => {
  const root = makeWorkspace({ 'app/models.py': 'from django.db import models\nclass A(models.Model):\n    x = models.IntegerField()\n', 'app/broken.py': 'def (:\n' });
  const r = run('summary', root);
  assert.strictEqual(r.code, 0, r.err);
  assert.match(r.out, /failed to parse: 1/);
  assert.match(r.out, /^ {2}app\/broken\.py$/m);
});

test('query commands: readable and JSON output, exit 1 for a negative answer', () => {
  const cases = [
    [['lookup', 'blog.Post', 'author__name__icontains'], 0, /operand type: str/],
    [['lookup', 'blog.Post', '-created__year', '--method', 'order_by'], 1, /does not resolve \(non_relation_intermediate at created\)/],
    [['lookup', 'blog.Post', 'created__year__gte'], 0, /value type: int \(IntegerField\)/],
    [['lookup', 'blog.Post', 'nothing'], 1, /segment_not_found at nothing/],
    [['complete', 'blog.Post', 'author__na'], 0, /^name {2}CharField$/m],
    [['members', 'blog.Post', 'model_class'], 0, /^recent {2}\[classmethod/m],
    [['members', 'shop.Product', 'queryset', 'fi'], 0, /^filter\(\*args, \*\*kwargs\) -> QuerySet/m],
    [['target', 'Product'], 0, /Product -> shop\.Product \(unique_object_name/],
    [['target', 'Nope'], 1, /does not name one model/],
    [['origin', 'shop.views', 'Product'], 0, /comes from shop\.models\.Product at .*models\.py:11/],
    [['origin', 'shop.views', 'Missing'], 1, /is not resolved/],
  ];
  for (const [args, code, pattern] of cases) {
    const r = run(...args);
    assert.strictEqual(r.code, code, `${args.join(' ')}: ${r.err}`);
    assert.match(r.out, pattern, args.join(' '));
  }
  const json = JSON.parse(run('lookup', 'blog.Post', 'author__name', '--json').out);
  assert.strictEqual(json.resolved, true);
  assert.strictEqual(json.target.modelLabel, 'blog.Author');
});

test('usage and environment errors exit 2 with a message the user can act on', () => {
  const cases = [
    [['summary', '/no/such/dir'], /no such directory/],
    [['lookup', 'blog.Pots', 'title'], /unknown model blog\.Pots; did you mean blog\.Post/],
    [['lookup', 'blog.Post', 'title', '--method', 'fliter'], /unknown method fliter/],
    [['members', 'blog.Post', 'manger'], /unknown receiver manger/],
    [['lookup', 'blog.Post'], /lookup takes MODEL PATH/],
    [['graph', '--format', 'png'], /unknown format png/],
    [['--bogus'], /Unknown option/],
  ];
  for (const [args, pattern] of cases) {
    const r = run(...args);
    assert.strictEqual(r.code, 2, args.join(' '));
    assert.match(r.err, pattern, args.join(' '));
  }
});

test('graph output: Mermaid, DOT accepted by Graphviz, SVG', () => {
  const mermaid = run('graph', '--app', 'shop');
  assert.strictEqual(mermaid.code, 0);
  assert.match(mermaid.out, /^erDiagram/);
  assert.match(mermaid.out, /shop_Product \}o--\|\| shop_Category : "category \(ForeignKey\)"/);
  assert.doesNotMatch(mermaid.out, /blog_Post \{/);
  const dot = run('graph', '--format', 'dot');
  assert.strictEqual(dot.code, 0);
  assert.match(dot.out, /"blog\.Post" -> "blog\.Author" \[label="author \(ForeignKey\)"\]/);
  const hasDot = spawnSync('dot', ['-V']).status === 0;
  if (hasDot) {
    const check = spawnSync('dot', ['-Tcanon'], { input: dot.out, encoding: 'utf8' });
    assert.strictEqual(check.status, 0, check.stderr);
    const svg = run('graph', '--format', 'svg');
    assert.strictEqual(svg.code, 0, svg.err);
    assert.match(svg.out, /<svg/);
  }
});

test('the cache flow: cold, warm, stale after a touch, corrupt file rebuilt', () => {
  const root = makeWorkspace({
    'shop/models.py': 'from django.db import models\n\nclass Item(models.Model):\n    name = models.CharField(max_length=9)\n',
  });
  const cacheDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'));
  const cold = run('summary', root, '--cache-dir', cacheDir);
  assert.strictEqual(cold.code, 0, cold.err);
  assert.match(cold.out, /state from Python sources/);
  const warm = run('summary', root, '--cache-dir', cacheDir);
  assert.match(warm.out, /state from cached surface index, sources merged in the background/);
  // The restored state also knows the implicit primary key as pk and id.
  assert.match(warm.out, /shop\.Item: 3 fields/);

  const models = path.join(root, 'shop', 'models.py');
  fs.appendFileSync(models, '    size = models.IntegerField()\n');
  const stale = run('summary', root, '--cache-dir', cacheDir);
  assert.match(stale.err, /cache stale/);
  assert.match(stale.out, /shop\.Item: 2 fields/);

  const files = fs.readdirSync(cacheDir, { recursive: true }).filter((f) => f.endsWith('.bin'));
  assert.strictEqual(files.length, 1);
  fs.writeFileSync(path.join(cacheDir, files[0]), 'not an envelope');
  const corrupt = run('summary', root, '--cache-dir', cacheDir);
  assert.strictEqual(corrupt.code, 0);
  assert.match(corrupt.err, /cache unreadable/);
  assert.match(corrupt.out, /state from Python sources/);
  assert.match(run('summary', root, '--cache-dir', cacheDir).out, /cached surface index/);
});
