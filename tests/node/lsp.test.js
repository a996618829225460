'use strict';
// `ormsight lsp` driven as an editor drives it: vscode-jsonrpc over the child's stdio.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fixtures } = require('./helpers.js');
const { startClient, rpc } = require('./lsp_client.js');
const expected = require('./lint_expected.js');

const VIEWS = 'blog/views.py';

function copyLint() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-lsp-'));
  fs.cpSync(path.join(fixtures, 'lint'), dir, { recursive: true });
  return dir;
}

const labels = (list) => list.items.map((i) => i.label);
const hoverText = (h) => h?.contents?.value ?? '';

test('diagnostics, completion, hover, definition and cancellation on one open buffer', async () => {
  const root = copyLint();
  const client = startClient(root, { args: ['--cache-dir', fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'))] });
  try {
    const init = await client.initialize();
    assert.equal(init.capabilities.hoverProvider, true);
    assert.equal(init.capabilities.definitionProvider, true);
    await client.analysed();
    const faithful = !client.logs.some((l) => l.includes('(declared fields)'));
    const base = fs.readFileSync(path.join(root, VIEWS), 'utf8');

    // Diagnostics of the buffer as opened: the known errors, and nothing on valid lines.
    client.open(VIEWS, base);
    const first = await client.diagnosticsOf(VIEWS, 1);
    const lines = base.split('\n');
    const got = first.diagnostics.map((d) => [d.code, d.range.start.line + 1, lines[d.range.start.line].slice(d.range.start.character, d.range.end.character)]);
    assert.deepEqual(got, expected.filter((e) => faithful || !e[3]).map(([c, l, t]) => [c, l, t]));
    assert.ok(first.diagnostics.every((d) => d.source === 'ormsight' && d.severity === 1));

    // A finding with a did-you-mean carries a quick fix that puts the name meant in its place.
    const slip = first.diagnostics.find((d) => d.code === 'ORM001' && lines[d.range.start.line].includes('autor'));
    const actions = await client.connection.sendRequest('textDocument/codeAction', { textDocument: { uri: client.uri(VIEWS) },
      range: slip.range, context: { diagnostics: [slip], only: ['quickfix'] } });
    assert.deepEqual(actions.map((a) => [a.kind, a.title, a.edit.changes[client.uri(VIEWS)]]),
      [['quickfix', "Replace 'autor' with 'author'", [{ range: slip.range, newText: 'author' }]]]);
    const plain = first.diagnostics.find((d) => d.code === 'ORM004');
    assert.deepEqual(await client.connection.sendRequest('textDocument/codeAction', { textDocument: { uri: client.uri(VIEWS) },
      range: plain.range, context: { diagnostics: [plain] } }), []);

    // Unsaved text is what is judged, at its own version.
    const v2 = client.change(VIEWS, `${base}\n\ndef typing():\n    Post.objects.filter(titel="x")\n`);
    const second = await client.diagnosticsOf(VIEWS, v2);
    const added = second.diagnostics.filter((d) => d.range.start.line === lines.length + 2);
    assert.deepEqual(added.map((d) => [d.code, d.message]), [['ORM001', "blog.Post has no field or relation 'titel' (did you mean 'title'?)"]]);

    // A member being typed is not an error yet: ORM007 waits until the edit moves elsewhere,
    // the cursor is seen elsewhere or the buffer is saved; other rules do not wait.
    const typedLine = lines.length + 2;
    const typingSteps = [
      // buffer tail, what then happens, ORM007 reported on the typed line
      ['    Post.objects.fi', null, false],
      ['    Post.objects.fi\n', null, true],
      ['    Post.objects.fil\n', null, false],
      ['    Post.objects.fil\n', 'save', true],
      ['    Post.objects.filt\n', null, false],
      ['    Post.objects.filt\n', 'complete elsewhere', true],
      ['    Post.objects.filter(titel=1).fi', null, false],
    ];
    for (const [tail, then, reported] of typingSteps) {
      const text = `${base}\n\ndef typing():\n${tail}`;
      const version = client.change(VIEWS, text);
      const before = client.diagnostics.get(client.uri(VIEWS)).length;
      await client.diagnosticsOf(VIEWS, version);
      if (then === 'save') client.save(VIEWS);
      if (then === 'complete elsewhere') await client.request('textDocument/completion', VIEWS, 8, 20);
      const published = then ? await client.until(() => client.diagnostics.get(client.uri(VIEWS)).length > before + 1 &&
        client.diagnostics.get(client.uri(VIEWS)).at(-1), `diagnostics after ${then}`) : await client.diagnosticsOf(VIEWS, version);
      const onLine = published.diagnostics.filter((d) => d.range.start.line === typedLine).map((d) => d.code);
      assert.equal(onLine.includes('ORM007'), reported, `${tail} ${then ?? ''}: ${onLine}`);
      if (tail.includes('titel')) assert.ok(onLine.includes('ORM001'), `${tail}: ${onLine}`);
    }

    // Completion while typing (the text does not parse): the segment typed is replaced.
    const cases = [
      // line typed, labels wanted, labels not wanted
      // Every candidate of the segment is sent, for the client to filter as it does.
      ['    Post.objects.filter(auth', ['author', 'title'], ['author__name']],
      ['    Post.objects.filter(author__na', ['name', 'email'], ['title', 'name__icontains']],
      ['    Post.objects.filter(rtg', ['rating'], []],
      ['    Post.objects.filter(title__', ['icontains', 'startswith'], ['author']],
      ['    Post.objects.filter(title=1, ra', ['rating'], []],
      ['    Post.objects.order_by("-cre', ['created'], []],
      ['    Post.objects.fil', ['filter'], ['exclude']],
      ['    Post.objects.filter(rating=1).exc', ['exclude'], []],
      ['    Author.objects.get(pk=1).posts.fil', ['filter'], []],
    ];
    for (const [typed, wanted, unwanted] of cases) {
      const version = client.change(VIEWS, `${base}\n\ndef typing():\n${typed}`);
      const line = lines.length + 2;
      const list = await client.request('textDocument/completion', VIEWS, line, typed.length);
      assert.equal(list.isIncomplete, true, typed);
      for (const w of wanted) assert.ok(labels(list).includes(w), `${typed}: ${w} in ${labels(list).join(' ')}`);
      for (const u of unwanted) assert.ok(!labels(list).includes(u), `${typed}: not ${u}`);
      const item = list.items.find((i) => i.label === wanted[0]);
      const segment = /[A-Za-z_]*$/.exec(typed.split('__').pop())[0];
      assert.deepEqual(item.textEdit.range, { start: { line, character: typed.length - segment.length }, end: { line, character: typed.length } }, typed);
      assert.ok(version > 2);
      assert.ok(list.items.every((i) => i.filterText === i.label && i.textEdit.newText === i.label), typed);
    }

    // Fields (with `pk` and attnames where Django takes them), then relations, then lookups,
    // in the client's order.
    const orderCases = [
      // typed, labels in order (a subsequence of the list), labels only the django analysis offers
      ['    Post.objects.filter(', ['author_id', 'created', 'id', 'pk', 'rating', 'title', 'author', 'comments', 'tags'], ['author_id', 'pk']],
      ['    Post.objects.filter(author__', ['email', 'id', 'name', 'pk', 'posts', 'exact', 'in'], ['pk']],
      ['    Post.objects.select_related("', ['author'], []],
    ];
    for (const [typed, ordered, djangoOnly] of orderCases) {
      client.change(VIEWS, `${base}\n\ndef typing():\n${typed}`);
      const list = await client.request('textDocument/completion', VIEWS, lines.length + 2, typed.length);
      const sorted = [...list.items].sort((a, b) => (a.sortText < b.sortText ? -1 : 1)).map((i) => i.label);
      const want = ordered.filter((l) => faithful || !djangoOnly.includes(l));
      assert.deepEqual(sorted.filter((l) => want.includes(l)), want, `${typed}: ${sorted.join(' ')}`);
      if (!faithful) for (const l of djangoOnly) assert.ok(!sorted.includes(l), `${typed}: ${l}`);
    }
    const selected = await client.request('textDocument/completion', VIEWS, lines.length + 2, '    Post.objects.select_related("'.length);
    assert.ok(!selected.items.some((i) => ['pk', 'author_id', 'title'].includes(i.label)), selected.items.map((i) => i.label).join(' '));

    // Members in the order they are wanted: the model's fields and the project's own methods,
    // the common calls, the rest, an async variant right after its twin; no `self` shown.
    const rankCases = [
      // typed, the labels first in the list (in the client's order, by sortText)
      ['    Post.objects.', ['all', 'filter', 'exclude', 'get', 'aget', 'create', 'acreate', 'get_or_create']],
      ['    Page.objects.', ['filter', 'all', 'exclude', 'get']],
      ['    Post.objects.filter(rating=1).', ['all', 'filter', 'exclude']],
      ['    Post.objects.get(pk=1).', ['id', 'title', 'author', 'tags', 'created', 'rating', 'comments', 'headline', 'save', 'asave']],
    ];
    for (const [typed, first] of rankCases) {
      const text = `${base}\nfrom blog.pages import Page\n\n\ndef typing():\n${typed}`;
      client.change(VIEWS, text);
      const line = text.split('\n').length - 1;
      const list = await client.request('textDocument/completion', VIEWS, line, typed.length);
      const order = [...list.items].sort((a, b) => ((a.sortText ?? a.label) < (b.sortText ?? b.label) ? -1 : 1));
      assert.deepEqual(order.slice(0, first.length).map((i) => i.label), first, typed);
      assert.ok(order.every((i) => !/\b(self|cls)\b/.test(i.detail ?? '')), `${typed}: ${order.map((i) => i.detail).join(' ')}`);
      const all = order.map((i) => i.label);
      for (const a of all.filter((n) => n.startsWith('a') && all.includes(n.slice(1)))) {
        assert.equal(all.indexOf(a), all.indexOf(a.slice(1)) + 1, `${typed}: ${a} right after ${a.slice(1)}`);
      }
    }

    // Model labels inside ForeignKey("...").
    const fk = 'from django.db import models\n\n\nclass Review(models.Model):\n    post = models.ForeignKey("blog.Po';
    client.open('blog/reviews.py', fk);
    const typedLabel = fk.split('\n')[4];
    const targets = await client.request('textDocument/completion', 'blog/reviews.py', 4, typedLabel.length);
    assert.ok(labels(targets).includes('blog.Post'), labels(targets).join(' '));
    assert.deepEqual(targets.items.find((i) => i.label === 'blog.Post').textEdit.range, { start: { line: 4, character: typedLabel.indexOf('blog') }, end: { line: 4, character: typedLabel.length } });

    // Hover and definition on line 9: Post.objects.filter(author__name__icontains="a", ...)
    client.change(VIEWS, base);
    const at = (needle) => [8, lines[8].indexOf(needle) + 1];
    assert.match(hoverText(await client.request('textDocument/hover', VIEWS, ...at('author__'))), /relation.*blog\.Post\.author.*ForeignKey.*blog\.Author/s);
    assert.match(hoverText(await client.request('textDocument/hover', VIEWS, ...at('name__'))), /field.*blog\.Author\.name.*CharField[\s\S]*str/);
    assert.match(hoverText(await client.request('textDocument/hover', VIEWS, ...at('icontains'))), /lookup.*icontains/);
    assert.match(hoverText(await client.request('textDocument/hover', VIEWS, ...at('filter'))), /method.*filter/);
    const models = fs.readFileSync(path.join(root, 'blog', 'models.py'), 'utf8').split('\n');
    for (const [needle, declared] of [['author__', '    author = '], ['name__', '    name = models.CharField(max_length=100)']]) {
      const loc = await client.request('textDocument/definition', VIEWS, ...at(needle));
      assert.equal(loc.uri, client.uri('blog/models.py'));
      assert.ok(models[loc.range.start.line].startsWith(declared), `${needle}: ${models[loc.range.start.line]}`);
    }
    assert.equal(await client.request('textDocument/hover', VIEWS, 0, 2), null);

    // A model class given to a relation field answers as a string target does.
    client.open('blog/models.py', models.join('\n'));
    const classCases = [
      // line (0-based), text under the cursor, the model named (null: no answer)
      [14, 'Author', 'blog.Author'],
      [28, 'Post', 'blog.Post'],
      [14, 'on_delete', null],
    ];
    for (const [line, needle, label] of classCases) {
      const character = models[line].indexOf(needle) + 2;
      const h = await client.request('textDocument/hover', 'blog/models.py', line, character);
      const loc = await client.request('textDocument/definition', 'blog/models.py', line, character);
      if (label === null) {
        assert.doesNotMatch(hoverText(h), /model/, needle);
        assert.equal(loc, null, needle);
        continue;
      }
      assert.match(hoverText(h), new RegExp(`\\*\\*model\\*\\* \`${label.replace('.', '\\.')}\``), needle);
      assert.deepEqual(h.range, { start: { line, character: models[line].indexOf(needle) }, end: { line, character: models[line].indexOf(needle) + needle.length } });
      assert.equal(models[loc.range.start.line], `class ${label.split('.')[1]}(models.Model):`, needle);
    }

    // A request cancelled before the server reached it is answered as cancelled: the server
    // is kept busy judging a large buffer while the request and its cancellation arrive.
    client.open('blog/large.py', `from blog.models import Post\n${'Post.objects.filter(title="x", rating__gte=1)\n'.repeat(20000)}`);
    const source = new rpc.CancellationTokenSource();
    const pending = client.request('textDocument/completion', VIEWS, ...at('author__'), source.token);
    source.cancel();
    await assert.rejects(pending, (e) => e.code === -32800);

    client.close(VIEWS);
    await client.until(() => client.diagnostics.get(client.uri(VIEWS)).at(-1).diagnostics.length === 0, 'cleared diagnostics');
  } finally {
    assert.equal(await client.stop(), 0);
  }
});

test('warm start from the surface cache, and files created on disk are analysed', async () => {
  const root = copyLint();
  const cacheDir = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'));
  // Once with the server's own watching, once with the client's; the second server starts
  // from the cache the first one wrote.
  for (const [round, clientWatches] of [false, true].entries()) {
    const capabilities = clientWatches ? { workspace: { didChangeWatchedFiles: { dynamicRegistration: true } } } : {};
    const client = startClient(root, { args: ['--cache-dir', cacheDir], capabilities });
    const module = `blog/more${round}.py`;
    const note = `from django.db import models\n\n\nclass Note${round}(models.Model):\n    text = models.TextField()\n`;
    const typed = `from blog.more${round} import Note${round}\n\nNote${round}.objects.filter(te`;
    try {
      await client.initialize();
      await client.analysed();
      if (round === 1) assert.ok(client.logs.some((l) => l.includes('started from the cached surface index')), client.logs.join('\n'));
      client.open('blog/typing.py', typed);
      const end = typed.split('\n')[2].length;
      const before = await client.request('textDocument/completion', 'blog/typing.py', 2, end);
      assert.ok(!labels(before).includes('text'));
      fs.writeFileSync(path.join(root, module), note);
      if (clientWatches) {
        client.connection.sendNotification('workspace/didChangeWatchedFiles', { changes: [{ uri: client.uri(module), type: 1 }] });
      }
      await client.analysed(2);
      const after = await client.request('textDocument/completion', 'blog/typing.py', 2, end);
      assert.ok(labels(after).includes('text'), labels(after).join(' '));
    } finally {
      assert.equal(await client.stop(), 0);
    }
  }
});

test('a relation to a model that is not registered is a diagnostic with a quick fix while the buffer is saved', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-lsp-targets-'));
  fs.cpSync(path.join(fixtures, 'targets'), root, { recursive: true });
  const client = startClient(root, { args: ['--cache-dir', fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'))] });
  try {
    await client.initialize();
    await client.analysed();
    const rel = 'projects/models.py';
    const text = fs.readFileSync(path.join(root, rel), 'utf8');
    const lines = text.split('\n');
    client.open(rel, text);
    const opened = await client.diagnosticsOf(rel, 1);
    const got = opened.diagnostics.filter((d) => d.code === 'ORM008').map((d) => lines[d.range.start.line].slice(d.range.start.character, d.range.end.character));
    assert.deepEqual(got, ['projects.Projectt', 'accounts.Acount', 'Projet', 'billing.Invoice']);
    const slip = opened.diagnostics[0];
    const actions = await client.connection.sendRequest('textDocument/codeAction', { textDocument: { uri: client.uri(rel) },
      range: slip.range, context: { diagnostics: [slip] } });
    assert.deepEqual(actions.map((a) => a.edit.changes[client.uri(rel)][0].newText), ['projects.Project']);
    // Unsaved text: the facts on disk no longer describe the buffer, so nothing is claimed.
    const v2 = client.change(rel, `\n${text}`);
    assert.deepEqual((await client.diagnosticsOf(rel, v2)).diagnostics.filter((d) => d.code === 'ORM008'), []);
  } finally {
    assert.equal(await client.stop(), 0);
  }
});

test('files excluded by the settings get no diagnostics', async () => {
  const root = copyLint();
  const client = startClient(root, { args: ['--cache-dir', fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'))],
    initializationOptions: { exclude: ['blog/views.py'] } });
  try {
    await client.initialize();
    await client.analysed();
    const text = 'from blog.models import Post\n\nPost.objects.filter(titel=1)\n';
    for (const [rel, count] of [['blog/views.py', 0], ['blog/other.py', 1]]) {
      client.open(rel, text);
      assert.equal((await client.diagnosticsOf(rel, 1)).diagnostics.length, count, rel);
    }
  } finally {
    assert.equal(await client.stop(), 0);
  }
});

// Opened at the repository root of a project in src/ (manage.py there), modules are named as the
// project imports them: the typo is a diagnostic and field names are offered.
test('a project in src/ opened at the repository root: diagnostics and completion', async () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-lsp-src-'));
  const files = {
    'src/manage.py': 'import os\nos.environ.setdefault("DJANGO_SETTINGS_MODULE", "conf.settings")\n',
    'src/conf/__init__.py': '',
    'src/conf/settings.py': 'INSTALLED_APPS = ["django.contrib.contenttypes", "shop"]\n',
    'src/shop/__init__.py': '',
    'src/shop/models.py': 'from django.db import models\n\nclass Item(models.Model):\n    name = models.CharField(max_length=9)\n',
  };
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(root, name)), { recursive: true });
    fs.writeFileSync(path.join(root, name), text);
  }
  const client = startClient(root, { args: ['--cache-dir', fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'))] });
  try {
    await client.initialize();
    await client.analysed();
    const rel = 'src/shop/views.py';
    const typed = 'Item.objects.filter(na';
    const text = 'from shop.models import Item\n\nItem.objects.filter(nmae=1)\n';
    client.open(rel, text);
    const found = await client.diagnosticsOf(rel, 1);
    assert.deepEqual(found.diagnostics.map((d) => [d.code, d.range.start.line]), [['ORM001', 2]]);
    client.change(rel, `${text}${typed}`);
    const list = await client.request('textDocument/completion', rel, 3, typed.length);
    assert.ok(labels(list).includes('name'), JSON.stringify(labels(list)));
  } finally {
    assert.equal(await client.stop(), 0);
  }
});
