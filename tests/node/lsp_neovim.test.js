'use strict';
// `ormsight lsp` in a real editor: Neovim from Debian (0.7, installed by scripts/setup.sh),
// headless, with its built-in LSP client. This test fails rather than skips without nvim.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fixtures } = require('./helpers.js');
const expected = require('./lint_expected.js');

test('Neovim gets diagnostics, completion of Post.objects.filter(auth, hover and definition', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-nvim-'));
  fs.cpSync(path.join(fixtures, 'lint'), root, { recursive: true });
  const out = path.join(root, 'results.json');
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-nvim-home-'));
  const r = spawnSync('nvim', ['--headless', '--clean', '-u', 'NONE', '-c', `luafile ${path.join(__dirname, '..', 'neovim', 'ormsight_client.lua')}`], {
    encoding: 'utf8',
    timeout: 90000,
    env: { ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache'), XDG_STATE_HOME: path.join(home, 'state'),
      ORMSIGHT_ROOT: root, ORMSIGHT_OUT: out, ORMSIGHT_EDITOR_CONFIG: path.join(__dirname, '..', '..', 'examples', 'editors', 'neovim.lua'), ORMSIGHT_NODE: process.execPath, ORMSIGHT_BIN: path.join(__dirname, '..', '..', 'bin', 'ormsight.js') },
  });
  assert.equal(r.error, undefined, `cannot run nvim: ${r.error?.message}`);
  assert.ok(fs.existsSync(out), `nvim wrote no results (status ${r.status}): ${r.stderr}`);
  const got = JSON.parse(fs.readFileSync(out, 'utf8'));
  assert.equal(got.error, undefined, got.error);

  const faithful = !got.logs.some((l) => l.includes('(declared fields)'));
  const diagnostics = got.diagnostics.map((d) => [d.code, d.line]).sort((a, b) => a[1] - b[1] || (a[0] < b[0] ? -1 : 1));
  assert.deepEqual(diagnostics, expected.filter((e) => faithful || !e[3]).map(([c, l]) => [c, l]));

  const items = Array.isArray(got.completion) ? got.completion : got.completion.items;
  assert.ok(items.some((i) => i.label === 'author'), JSON.stringify(items.map((i) => i.label)));
  const author = items.find((i) => i.label === 'author');
  assert.deepEqual(author.textEdit.range, { start: { line: got.completion_line, character: 24 }, end: { line: got.completion_line, character: 28 } });
  // The quick fix of the first did-you-mean, applied in the buffer.
  const views = fs.readFileSync(path.join(root, 'blog', 'views.py'), 'utf8').split('\n');
  assert.deepEqual(got.fix, { title: "Replace 'autor' with 'author'", line: 20, text: views[19].replace('autor', 'author') });

  // Members ranked: the common calls first.
  const members = (Array.isArray(got.members) ? got.members : got.members.items).sort((a, b) => (a.sortText < b.sortText ? -1 : 1));
  assert.deepEqual(members.slice(0, 3).map((i) => i.label), ['all', 'filter', 'exclude']);
  assert.match(got.hover.contents.value, /blog\.Post\.author.*ForeignKey.*blog\.Author/s);
  const definition = Array.isArray(got.definition) ? got.definition[0] : got.definition;
  assert.ok(definition.uri.endsWith('/blog/models.py'));
  const models = fs.readFileSync(path.join(root, 'blog', 'models.py'), 'utf8').split('\n');
  assert.match(models[definition.range.start.line], /^ {4}author = models\.ForeignKey/);
});
