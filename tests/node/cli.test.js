'use strict';
// The command line against the bundled example and a fixture: output, exit codes, caching,
// argument handling, notes and the progress line.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makeWorkspace } = require('./helpers.js');

const repo = path.join(__dirname, '..', '..');
const cli = path.join(repo, 'bin', 'ormsight.js');
const EXAMPLES = path.join(repo, 'examples');

// Runs the command line in `cwd` (the bundled example by default: the default workspace is
// the current directory).
function runIn(cwd, ...args) {
  const r = spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8', env: process.env, cwd });
  return { code: r.status, out: r.stdout, err: r.stderr };
}
const run = (...args) => runIn(EXAMPLES, ...args);

test('summary of the example lists apps, models and relations', () => {
  // Without an environment: what the example declares alone.
  const r = run('summary', '--no-python-discovery');
  assert.strictEqual(r.code, 0, r.err);
  assert.match(r.out, /state from Python sources/);
  assert.match(r.out, /files parsed: \d+, failed to parse: 0/);
  // The default analysis counts what Django registers: the implicit id, the reverse relations
  // by query name order, the auto-created many-to-many table.
  assert.match(r.out, /blog\.Post: 6 fields; relations author -> blog\.Author, tags -> blog\.Tag, parent -> blog\.Post; reverse comment_set, replies/);
  assert.match(r.out, /blog\.Post_tags: 1 field; relations post -> blog\.Post, tag -> blog\.Tag/);
  // The output is the same on every run: how long each step took only with --verbose.
  assert.doesNotMatch(r.out, /timings|\bms\b/);
  assert.match(run('summary', '--verbose', '--no-python-discovery').out, /^ {2}timings: snapshot [\d.]+ ms, analyse [\d.]+ ms, total [\d.]+ ms$/m);
  assert.match(r.out, /not resolved[^\n]*\n {2}installed apps not found \(\d+\): [^\n]+\n {4}installed app django\.contrib\.auth: not found/);
  const declared = run('summary', '--analysis', 'declared');
  assert.match(declared.out, /blog\.Post: 5 fields; relations author -> blog\.Author, tags -> blog\.Tag, parent -> blog\.Post; reverse replies, comment_set/);
  assert.doesNotMatch(declared.out, /not resolved/);
  const json = JSON.parse(run('summary', '--json', '--no-python-discovery').out);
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
    [['lookup', 'blog.Post', '-created__year', '--method', 'order_by'], 0, /value type: int \(IntegerField\)/],
    [['lookup', 'blog.Post', '-created__year', '--method', 'order_by', '--analysis', 'declared'], 1, /does not resolve \(non_relation_intermediate at created\)/],
    [['lookup', 'blog.Post', 'title__year'], 1, /does not resolve \(unknown_lookup at year\)/],
    [['lookup', 'blog.Post', 'comment__text'], 0, /resolves/],
    [['lookup', 'blog.Post', 'created__year__gte'], 0, /value type: int \(IntegerField\)/],
    [['lookup', 'blog.Post', 'nothing'], 1, /segment_not_found at nothing/],
    // An ordering path needs no `--` before it, and means order_by without --method.
    [['lookup', 'blog.Post', '-created__year'], 0, /value type: int/],
    [['complete', 'blog.Post', '-a'], 0, /^author {2}ForeignKey -> blog\.Author$/m],
    [['complete', 'blog.Post', '-'], 0, /^title {2}CharField$/m],
    [['complete', 'blog.Post', '-a', '--method', 'filter'], 1, /^no completions/],
    [['complete', 'blog.Post', 'author__na'], 0, /^name {2}CharField$/m],
    // Attnames and pk where Django takes them; fields, then relations, then lookups.
    [['complete', 'blog.Post', 'au'], 0, /^author_id {2}ForeignKey \(column of author\)\nauthor {2}ForeignKey -> blog\.Author\n$/],
    [['complete', 'blog.Post', 'author__'], 0, /^email {2}EmailField\n[^]*?\npk {2}AutoField \(primary key\)\n[^]*?\nposts {2}reverse_ForeignKey[^]*?\nexact {2}lookup_operator\n/],
    [['complete', 'blog.Post', 'au', '--analysis', 'declared'], 0, /^author {2}ForeignKey -> blog\.Author\n(?![^]*author_id)/],
    [['members', 'blog.Post', 'model_class'], 0, /^recent {2}\[classmethod/m],
    [['members', 'shop.Product', 'queryset', 'fi'], 0, /^filter\(\*args, \*\*kwargs\) -> QuerySet/m],
    // Ranked as the language server offers them: common calls first, an async twin after its own.
    [['members', 'blog.Post', 'manager'], 0, /^all\(\) -> QuerySet.*\nfilter\(.*\nexclude\(.*\nget\(.*\naget\(/],
    [['target', 'Product'], 0, /Product -> shop\.Product \(unique_object_name/],
    [['target', 'Nope'], 1, /does not name one model/],
    [['origin', 'shop.views', 'Product'], 0, /comes from shop\.models\.Product at .*models\.py:11/],
    [['origin', 'shop.views', 'Missing'], 1, /is not resolved/],
    [['summary', '--app', 'shop'], 0, /^shop:\n {2}shop\.Category: .*\n {2}shop\.Order: .*\n {2}shop\.Order_products: .*\n {2}shop\.Product: .*\n(?![\s\S]*blog:)/m],
    [['models', '--app', 'blog'], 0, /^blog\.Post {2}\(/m],
  ];
  for (const [args, code, pattern] of cases) {
    const r = run(...args);
    assert.strictEqual(r.code, code, `${args.join(' ')}: ${r.err}`);
    assert.match(r.out, pattern, args.join(' '));
  }
  // Through a relation whose model is not known nothing can be judged: exit 3, not 1.
  const unknown = makeWorkspace({ 'app/models.py': 'from django.db import models\nfrom somelib.models import Base\n\n' +
    'class A(models.Model):\n    b = models.ForeignKey(Base, on_delete=models.CASCADE)\n    x = models.IntegerField()\n' });
  const judged = [
    [['lookup', 'app.A', 'b__name'], 3, /^app\.A: b__name cannot be judged: the model of b is not known$/m],
    [['complete', 'app.A', 'b__na'], 3, /^cannot be judged: the model of b is not known$/m],
    [['lookup', 'app.A', 'x__name'], 1, /^app\.A: x__name does not resolve \(unknown_lookup at name\)$/m],
  ];
  for (const [args, code, pattern] of judged) {
    const r = runIn(unknown, ...args);
    assert.strictEqual(r.code, code, `${args.join(' ')}: ${r.out}${r.err}`);
    assert.match(r.out, pattern, args.join(' '));
  }
  const json = JSON.parse(run('lookup', 'blog.Post', 'author__name', '--json').out);
  assert.strictEqual(json.resolved, true);
  assert.strictEqual(json.target.modelLabel, 'blog.Author');
});

test('usage and environment errors exit 2 with a message the user can act on', () => {
  const cases = [
    [['summary', '/no/such/dir'], /^ormsight: \/no\/such\/dir: no such directory\n$/],
    [['lookup', 'blog.Post', 'x', '--root', '/no/such/dir'], /\/no\/such\/dir: no such directory/],
    [['models', '--root', cli], /ormsight\.js: not a directory/],
    [['lookup', 'blog.Pots', 'title'], /unknown model blog\.Pots; did you mean blog\.Post/],
    [['lookup', 'blog.Post', 'title', '--method', 'fliter'], /unknown method fliter/],
    [['members', 'blog.Post', 'manger'], /unknown receiver manger/],
    [['lookup', 'blog.Post'], /lookup takes MODEL PATH\nusage: ormsight lookup MODEL PATH/],
    [['graph', '--format', 'png'], /unknown format png/],
    [['--bogus'], /^ormsight: unknown option --bogus\nusage: ormsight <command>/],
    [['frobnicate'], /^ormsight: unknown command frobnicate\nusage: ormsight <command>/],
    [['frobnicate', '--help'], /unknown command frobnicate/],
    [['blog'], /^ormsight: unknown command blog \(for the summary of that directory: ormsight summary blog\)\n/],
    [['graph', '--json'], /^ormsight: graph does not take --json\nusage: ormsight graph/],
    [['lookup', 'blog.Post', 'title', '--app', 'blog'], /lookup does not take --app/],
    [['members', 'blog.Post', 'manager', '--method', 'filter'], /members does not take --method/],
    [['summary', '--format', 'dot'], /summary does not take --format/],
    [['summary', '--root'], /option --root needs a value/],
    [['summary', '--root', ''], /--root needs a value/],
    [['summary', '--json=yes'], /option --json takes no value/],
    [['summary', '-p'], /unknown option -p/],
    [['lookup', 'blog.Post', 'title', '--verbose'], /lookup does not take --verbose/],
    [['summary', 'a', 'b'], /summary takes \[ROOT\]/],
    [['summary', '.', '--root', '/tmp'], /two workspaces given/],
    [['models', '--app', 'nope', '--no-python-discovery'], /no app nope with models; apps: blog, shop/],
    [['summary', '--analysis', 'guess'], /unknown analysis guess; one of django, declared/],
    [['summary', '--python-path'], /option --python-path needs a value/],
    [['origin', 'nope.mod', 'X'], /no such module nope\.mod/],
    [['lookup', '', 'x'], /^ormsight: MODEL is empty\n/],
    [['target', ''], /VALUE is empty/],
    [['summary', ''], /ROOT is empty/],
  ];
  for (const [args, pattern] of cases) {
    const r = run(...args);
    assert.strictEqual(r.code, 2, `${args.join(' ')}: ${r.err}`);
    assert.match(r.err, pattern, args.join(' '));
    assert.strictEqual(r.out, '', args.join(' '));
    assert.doesNotMatch(r.err, /\n\s+at /, `stack trace for ${args.join(' ')}`);
    assert.ok(r.err.split('\n').length <= 3, `more than a message and a usage line: ${r.err}`);
  }
});

test('every command takes the workspace as --root, or as ROOT where it has one, default the current directory', () => {
  const other = makeWorkspace({
    'zoo/models.py': 'from django.db import models\n\nclass Animal(models.Model):\n    name = models.CharField(max_length=9)\n',
  });
  const cases = [
    [['summary', '--root', other], /zoo\.Animal: 2 fields/],
    [['summary', other], /zoo\.Animal: 2 fields/],
    [['models', '--root', other, '--app', 'zoo'], /^zoo\.Animal {2}\(/m],
    [['models', other], /^ {2}name: CharField$/m],
    [['graph', '--root', other], /zoo_Animal\["zoo\.Animal"\]/],
    [['graph', other, '--app', 'zoo'], /zoo_Animal\["zoo\.Animal"\]/],
    [['lookup', 'zoo.Animal', 'name__iexact', '--root', other], /zoo\.Animal: name__iexact resolves/],
    [['complete', 'zoo.Animal', 'na', '--root', other], /^name {2}CharField$/m],
    [['members', 'zoo.Animal', 'manager', 'fil', '--root', other], /^filter\(/m],
    [['target', 'Animal', '--root', other], /Animal -> zoo\.Animal/],
    [['origin', 'zoo.models', 'Animal', '--root', other], /zoo\.models\.Animal comes from zoo\.models\.Animal/],
  ];
  for (const [args, pattern] of cases) {
    const r = run(...args);
    assert.strictEqual(r.code, 0, `${args.join(' ')}: ${r.err}`);
    assert.match(r.out, pattern, args.join(' '));
    assert.doesNotMatch(r.out, /blog\./, args.join(' '));
  }
  // Without a workspace argument the current directory is the workspace.
  const here = runIn(other, 'lookup', 'zoo.Animal', 'name');
  assert.strictEqual(here.code, 0, here.err);
  const bare = runIn(other);
  assert.match(bare.out, new RegExp(`^ormsight: ${other.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`, 'm'));
});

test('empty workspaces and workspaces without models say so', () => {
  const empty = makeWorkspace({});
  const noPython = makeWorkspace({ 'README.md': '# not Django\n' });
  for (const root of [empty, noPython]) {
    for (const args of [['summary', root], ['models', '--root', root], ['lookup', 'a.B', 'x', '--root', root]]) {
      const r = run(...args);
      assert.strictEqual(r.code, 2, args.join(' '));
      assert.match(r.err, /no Python files here/, args.join(' '));
    }
  }
  const plain = makeWorkspace({ 'tool.py': 'print(1)\n' });
  const summary = run('summary', plain);
  assert.strictEqual(summary.code, 0, summary.err);
  assert.match(summary.out, /^no Django models found$/m);
  const models = run('models', plain);
  assert.strictEqual(models.code, 1);
  assert.match(models.out, /no Django models found/);
});

// Opened at the repository root (as editors open it), a project one folder down or in src/ gives
// the same models as opened at its own directory; the django analysis needs no hint for it,
// the declared one (which names modules from the workspace root) still gets one.
test('a Django project below the workspace root gives the same answers as opened at its directory', () => {
  const model = 'from django.db import models\n\nclass Item(models.Model):\n    name = models.CharField(max_length=9)\n' +
    '    owner = models.ForeignKey("shop.Owner", on_delete=models.CASCADE)\n\nclass Owner(models.Model):\n    pass\n';
  const nested = makeWorkspace({
    'README.md': 'repo\n',
    'project/manage.py': 'import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "project.settings")\n',
    'project/project/__init__.py': '',
    'project/project/settings.py': 'INSTALLED_APPS = ["shop"]\n',
    'project/shop/__init__.py': '',
    'project/shop/models.py': model,
  });
  const inSrc = makeWorkspace({ 'src/conf/settings.py': 'X = 1\n', 'src/shop/__init__.py': '', 'src/shop/models.py': model });
  const shape = (out) => JSON.parse(out).map((m) => `${m.label}: ${m.fields.map((f) => `${f.name}${f.target ? `->${f.target}` : ''}`).join(',')}`);
  for (const [root, own] of [[nested, path.join(nested, 'project')], [inSrc, path.join(inSrc, 'src')]]) {
    const atRoot = run('models', root, '--json', '--no-python-discovery');
    const atOwn = run('models', own, '--json', '--no-python-discovery');
    assert.strictEqual(atRoot.code, 0, atRoot.err);
    assert.deepStrictEqual(shape(atRoot.out), shape(atOwn.out), root);
    assert.ok(shape(atRoot.out).includes('shop.Item: id,name,owner->shop.Owner'), atRoot.out);
    assert.strictEqual(atRoot.err, '', root);
  }
  const declared = run('summary', nested, '--analysis', 'declared');
  assert.match(declared.err, new RegExp(`seems to start at ${path.join(nested, 'project').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}, .*try --root`));
  assert.strictEqual(run('summary', path.join(nested, 'project'), '--analysis', 'declared').err, '');
});

test('--help per command, --version, and no progress line when stderr is not a terminal', () => {
  const general = run('--help');
  assert.strictEqual(general.code, 0);
  assert.match(general.out, /^Usage: ormsight <command>/);
  for (const name of ['summary', 'models', 'graph', 'lookup', 'complete', 'members', 'target', 'origin']) {
    const r = run(name, '--help');
    assert.strictEqual(r.code, 0, name);
    assert.match(r.out, new RegExp(`^Usage: ormsight ${name} `), name);
    assert.match(r.out, /--root DIR/, name);
  }
  assert.match(run('lookup', '-h').out, /--method NAME/);
  assert.doesNotMatch(run('graph', '--help').out, /--json/);
  const version = run('--version');
  assert.strictEqual(version.code, 0);
  assert.strictEqual(version.out, `ormsight ${require('../../package.json').version}\n`);
  const quiet = run('summary');
  assert.strictEqual(quiet.err, '');
});

test('on a terminal, progress is one line on stderr that is cleared before the answer', () => {
  const root = makeWorkspace({ 'a/models.py': 'from django.db import models\nclass A(models.Model):\n    x = models.IntegerField()\n' });
  const cacheDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'));
  // stderr pretends to be a terminal; stdout stays a pipe.
  const pretend = `process.stderr.isTTY = true; process.stderr.columns = 80; process.argv = [process.argv[0], ${JSON.stringify(cli)}, ...${JSON.stringify(['summary', root, '--cache-dir', cacheDir])}]; require(${JSON.stringify(cli)});`;
  const r = spawnSync(process.execPath, ['-e', pretend], { encoding: 'utf8' });
  assert.strictEqual(r.status, 0, r.stderr);
  assert.match(r.stderr, /^\r\x1b\[Kormsight: scanning /);
  assert.match(r.stderr, /\r\x1b\[Kormsight: parsing 1 Python files/);
  assert.match(r.stderr, /\r\x1b\[Kormsight: writing the cache/);
  assert.ok(r.stderr.endsWith('\r\x1b[K'), JSON.stringify(r.stderr));
  assert.doesNotMatch(r.stderr, /\n/);
  assert.doesNotMatch(r.stdout, /\x1b/);
  assert.match(r.stdout, /a\.A: 2 fields/);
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

test('graph: other apps as external nodes, no auto-created tables, nullable relations optional, a note on long Mermaid', () => {
  const cases = [
    // args, wanted, unwanted
    [['graph', '--app', 'shop'], [/^ {2}blog_Author\["blog\.Author \(other app\)"\]$/m, /shop_Order \}o--\|\| blog_Author : "buyer \(ForeignKey\)"/,
      /shop_Product \}o--o\| blog_Author : "designer \(ForeignKey, null\)"/, /shop_Order \}o--o\{ shop_Product/],
    [/shop_Order_products/, /blog_Post/]],
    [['graph'], [/blog_Post \}o--o\| blog_Post : "parent \(ForeignKey, null\)"/, /blog_Post \}o--\|\| blog_Author : "author \(ForeignKey\)"/],
      [/blog_Post_tags/, /other app/]],
    [['graph', '--app', 'blog', '--format', 'dot'], [/"blog\.Post" -> "blog\.Post" \[label="parent \(ForeignKey, null\)", style=dashed\]/,
      /"blog\.Post" -> "blog\.Author" \[label="author \(ForeignKey\)"\];/], [/Post_tags/, /shop\./]],
    [['graph', '--app', 'shop', '--format', 'dot'], [/"blog\.Author" \[shape=box, style="dashed"/], [/Order_products/]],
  ];
  for (const [args, wanted, unwanted] of cases) {
    const r = run(...args);
    assert.strictEqual(r.code, 0, `${args.join(' ')}: ${r.err}`);
    for (const w of wanted) assert.match(r.out, w, args.join(' '));
    for (const u of unwanted) assert.doesNotMatch(r.out, u, args.join(' '));
    assert.strictEqual(r.err, '', args.join(' '));
  }
  // A diagram too long for the common Mermaid renderers says so on stderr.
  const fields = Array.from({ length: 12 }, (_, i) => `    field_number_${i} = models.CharField(max_length=9)\n`).join('');
  const big = makeWorkspace({ 'zoo/models.py': `from django.db import models\n\n${Array.from({ length: 200 },
    (_, i) => `class Animal${i}(models.Model):\n${fields}`).join('\n')}` });
  const long = run('graph', big);
  assert.strictEqual(long.code, 0, long.err);
  assert.ok(long.out.length > 50000, String(long.out.length));
  assert.match(long.err, /^ormsight: the Mermaid text is \d+ characters, more than the 50000 common renderers accept; draw one app with --app LABEL, or use --format svg\n$/);
  assert.strictEqual(run('graph', big, '--format', 'dot').err, '');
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
  // A one-shot command answers from the restored state and exits: no background merge.
  assert.match(warm.out, /state from cached surface index\n/);
  // The restored state answers as the one it was written from.
  assert.match(cold.out, /shop\.Item: 2 fields/);
  assert.match(warm.out, /shop\.Item: 2 fields/);
  const fresh = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'));
  const [coldJson, warmJson] = [1, 2].map(() => JSON.parse(run('summary', root, '--json', '--cache-dir', fresh).out));
  assert.deepStrictEqual([coldJson.from, warmJson.from], ['sources', 'cache']);
  assert.deepStrictEqual(warmJson.models, coldJson.models);
  assert.deepStrictEqual(warmJson.problems, coldJson.problems);
  // `origin` needs the module facts, which come with the sources: it still merges them.
  assert.match(run('origin', 'shop.models', 'Item', '--root', root, '--cache-dir', fresh).out,
    /shop\.models\.Item comes from shop\.models\.Item at /);
  // A cache written by the other analysis, or against another environment, is not served.
  const declared = run('summary', root, '--cache-dir', cacheDir, '--analysis', 'declared');
  assert.match(declared.err, /cache from another analysis or Python environment/);
  assert.match(declared.out, /shop\.Item: 1 field$/m);
  const env = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-env-'));
  const withPath = run('summary', root, '--cache-dir', cacheDir, '--python-path', env);
  assert.match(withPath.err, /cache from another analysis or Python environment/);
  assert.match(run('summary', root, '--cache-dir', cacheDir, '--python-path', env).out, /cached surface index/);
  fs.mkdirSync(path.join(env, 'newly_installed'));
  assert.match(run('summary', root, '--cache-dir', cacheDir, '--python-path', env).err, /another analysis or Python environment/);

  const models = path.join(root, 'shop', 'models.py');
  fs.appendFileSync(models, '    size = models.IntegerField()\n');
  const stale = run('summary', root, '--cache-dir', cacheDir);
  assert.match(stale.err, /cache stale/);
  assert.match(stale.out, /shop\.Item: 3 fields/);
  assert.match(run('summary', root, '--cache-dir', cacheDir).out, /cached surface index[\s\S]*shop\.Item: 3 fields/);

  const files = fs.readdirSync(cacheDir, { recursive: true }).filter((f) => f.endsWith('.bin'));
  assert.strictEqual(files.length, 1);
  fs.writeFileSync(path.join(cacheDir, files[0]), 'not an envelope');
  const corrupt = run('summary', root, '--cache-dir', cacheDir);
  assert.strictEqual(corrupt.code, 0);
  assert.match(corrupt.err, /cache unreadable/);
  assert.match(corrupt.out, /state from Python sources/);
  assert.match(run('summary', root, '--cache-dir', cacheDir).out, /cached surface index/);
});
