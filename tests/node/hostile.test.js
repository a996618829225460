'use strict';
// Hostile workspaces: named pipes, devices, symbolic-link loops, unreadable directories,
// oversized sources and files that change type under the engine. Every call that could block
// runs in a child process with a deadline, so a hang fails the test instead of stalling it.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc } = require('./helpers.js');

const addonPath = require.resolve(path.join(
  process.env.ORMSIGHT_BUILD_DIR ? path.resolve(process.env.ORMSIGHT_BUILD_DIR) : path.join(__dirname, '..', '..', 'build'),
  'ormsight.node'));

const DEADLINE_MS = 60_000;  // generous: the sanitizer build runs this too

// Runs `body` (the text of a function of (addon) returning a JSON-able value) in a fresh Node.js
// process and returns that value. `uid`/`gid` run the child as another user.
function probe(body, { uid, gid, addonFile = addonPath, cwd } = {}) {
  const code = `
    const addon = require(${JSON.stringify(addonFile)});
    const doc = (b) => (b === null ? null : JSON.parse(b.toString('utf8')));
    const out = (${body})(addon, doc);
    process.stdout.write(JSON.stringify(out));`;
  const started = Date.now();
  const r = spawnSync(process.execPath, ['-e', code], {
    encoding: 'utf8', timeout: DEADLINE_MS, killSignal: 'SIGKILL', uid, gid, cwd,
  });
  if (r.error) throw r.error;
  assert.strictEqual(r.signal, null, `probe killed by ${r.signal} after ${Date.now() - started} ms (blocked?)\n${r.stderr}`);
  assert.strictEqual(r.status, 0, `probe failed:\n${r.stderr}`);
  return JSON.parse(r.stdout);
}

test('a named pipe called models.py is not listed and is never opened for a blocking read', () => {
  const ws = makeWorkspace({ 'app/__init__.py': '', 'app/views.py': 'x = 1\n' });
  const fifo = path.join(ws, 'app', 'models.py');
  execFileSync('mkfifo', [fifo]);
  const out = probe(`(addon, doc) => {
    const ws = ${JSON.stringify(ws)}, fifo = ${JSON.stringify(fifo)};
    return {
      listed: addon.snapshotPythonSources(ws).entries.map((e) => e.relativePath),
      single: addon.parseModuleJson(ws, fifo),
      index: doc(addon.buildStaticIndexJson(ws, [fifo, ws + '/app/views.py'])).modules.map((m) => m.moduleName),
      init: addon.nativeInit(ws, true),
    };
  }`);
  assert.deepStrictEqual(out.listed, ['app/__init__.py', 'app/views.py']);
  assert.strictEqual(out.single, null);
  assert.deepStrictEqual(out.index, ['app.views']);
  assert.strictEqual(out.init.parsedFileCount, 2);
  assert.strictEqual(out.init.parseFailureCount, 0);
});

test('devices, directories and link loops given as file paths yield nothing and return', () => {
  const ws = makeWorkspace({ 'ok.py': 'class A: pass\n', 'pkg/inner.py': '' });
  fs.symlinkSync('self.py', path.join(ws, 'self.py'));            // a one-link loop
  fs.symlinkSync('pong.py', path.join(ws, 'ping.py'));            // a two-link loop
  fs.symlinkSync('ping.py', path.join(ws, 'pong.py'));
  fs.symlinkSync('.', path.join(ws, 'pkg', 'again'));             // a directory loop
  fs.symlinkSync(path.join(ws, 'pkg'), path.join(ws, 'pkg', 'up'));
  const loopRoot = path.join(ws, 'looproot');
  fs.symlinkSync('looproot', loopRoot);                           // a root that is a link loop
  const out = probe(`(addon, doc) => {
    const ws = ${JSON.stringify(ws)};
    const files = ['/dev/zero', '/dev/null', ws, ws + '/pkg', ws + '/self.py', ws + '/ping.py',
                   ws + '/pkg/again/inner.py', ws + '/ok.py'];
    return {
      listed: addon.snapshotPythonSources(ws).entries.map((e) => e.relativePath),
      loopRoot: addon.snapshotPythonSources(${JSON.stringify(loopRoot)}).entries.length,
      singles: files.map((f) => addon.parseModuleJson(ws, f) === null),
      index: doc(addon.buildStaticIndexJson(ws, files)).modules.map((m) => m.filePath),
      init: addon.nativeInit(ws, true),
      loopInit: addon.nativeInit(${JSON.stringify(loopRoot)}, true),
    };
  }`);
  // Links are never followed below the root, so neither loop is entered.
  assert.deepStrictEqual(out.listed, ['ok.py', 'pkg/inner.py']);
  assert.strictEqual(out.loopRoot, 0);
  // /dev/null, like the directories, is no regular file: nothing, although it reads as empty.
  assert.deepStrictEqual(out.singles, [true, true, true, true, true, true, false, false]);
  // The path through the directory link is an ordinary path to a regular file.
  assert.deepStrictEqual(out.index, [path.join(ws, 'pkg/again/inner.py'), path.join(ws, 'ok.py')]);
  assert.strictEqual(out.init.parsedFileCount, 2);
  assert.strictEqual(out.loopInit.parsedFileCount, 0);
  assert.strictEqual(out.loopInit.rebuilt, true);
});

test('a file replaced by a directory between the walk and the parse is dropped', () => {
  const ws = makeWorkspace({
    'shop/models.py': 'from django.db import models\nclass Item(models.Model):\n    name = models.CharField()\n',
    'shop/gone.py': 'class Gone: pass\n',
    'shop/fifo_later.py': 'y = 2\n',
  });
  const snap = addon.snapshotPythonSources(ws);
  assert.deepStrictEqual(snap.entries.map((e) => e.relativePath),
    ['shop/fifo_later.py', 'shop/gone.py', 'shop/models.py']);
  fs.rmSync(path.join(ws, 'shop/gone.py'));
  fs.mkdirSync(path.join(ws, 'shop/gone.py'));
  fs.writeFileSync(path.join(ws, 'shop/gone.py/inner.py'), 'z = 3\n');
  fs.rmSync(path.join(ws, 'shop/fifo_later.py'));
  execFileSync('mkfifo', [path.join(ws, 'shop/fifo_later.py')]);
  const files = snap.entries.map((e) => path.join(ws, e.relativePath));
  const out = probe(`(addon, doc) => doc(addon.buildStaticIndexJson(${JSON.stringify(ws)}, ${JSON.stringify(files)}))
    .modules.map((m) => m.moduleName)`);
  assert.deepStrictEqual(out, ['shop.models']);
});

test('a 100 MB Python file is skipped as unreadable without being read into memory', () => {
  const ws = makeWorkspace({ 'app/models.py': 'from django.db import models\nclass Small(models.Model):\n    pass\n' });
  const big = path.join(ws, 'app', 'big.py');
  // Valid Python all the way through: if it were read, it would parse and show up.
  const line = Buffer.from('class Huge(models.Model):\n    pass\n');
  const chunk = Buffer.alloc(line.length * 32768);
  for (let i = 0; i < 32768; i++) line.copy(chunk, i * line.length);
  const fd = fs.openSync(big, 'w');
  let written = 0;
  while (written < 100 * 1024 * 1024) written += fs.writeSync(fd, chunk);
  fs.closeSync(fd);
  try {
    const out = probe(`(addon, doc) => {
      const ws = ${JSON.stringify(ws)}, big = ${JSON.stringify(big)};
      const before = process.resourceUsage().maxRSS;
      const listed = addon.snapshotPythonSources(ws).entries.map((e) => [e.relativePath, e.size]);
      const single = addon.parseModuleJson(ws, big);
      const index = doc(addon.buildStaticIndexJson(ws, [big, ws + '/app/models.py'])).modules.map((m) => m.moduleName);
      const init = addon.nativeInit(ws, true);
      const labels = doc(addon.nativeListRelationTargets(null));
      return { listed, single, index, init, labels, grewKiB: process.resourceUsage().maxRSS - before };
    }`);
    // The walk reads metadata only, so the file is listed with its size...
    assert.deepStrictEqual(out.listed.map((e) => e[0]), ['app/big.py', 'app/models.py']);
    assert.ok(out.listed[0][1] >= 100 * 1024 * 1024);
    // ...but nothing reads it: no facts, a parse failure, no model Huge.
    assert.strictEqual(out.single, null);
    assert.deepStrictEqual(out.index, ['app.models']);
    assert.strictEqual(out.init.parsedFileCount, 1);
    assert.strictEqual(out.init.parseFailureCount, 1);
    assert.ok(!JSON.stringify(out.labels).includes('Huge'), JSON.stringify(out.labels));
    // Reading the file even once would add at least its size to the peak resident set.
    assert.ok(out.grewKiB < 64 * 1024, `peak RSS grew by ${out.grewKiB} KiB`);
  } finally {
    fs.rmSync(ws, { recursive: true, force: true });
  }
});

// Root reads every directory whatever its mode, so as root the probe runs as an unprivileged
// user (nobody) against a copy of the addon it can read; otherwise it runs as we are.
test('unreadable directories and files are skipped by the walk and the parse', (t) => {
  const asRoot = process.getuid() === 0;
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-perm-'));
  t.after(() => {
    for (const d of ['ws/locked', 'ws/listless']) {
      try { fs.chmodSync(path.join(base, d), 0o755); } catch { /* already gone */ }
    }
    fs.rmSync(base, { recursive: true, force: true });
  });
  fs.chmodSync(base, 0o755);
  const ws = path.join(base, 'ws');
  const files = {
    'open/models.py': 'class A: pass\n',
    'open/secret.py': 'class S: pass\n',
    'locked/hidden.py': 'class H: pass\n',
    'listless/passthrough.py': 'class P: pass\n',
  };
  for (const [rel, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(ws, rel)), { recursive: true });
    fs.writeFileSync(path.join(ws, rel), text);
  }
  let addonFile = addonPath;
  if (asRoot) {
    addonFile = path.join(base, 'ormsight.node');
    fs.copyFileSync(addonPath, addonFile);
    fs.chmodSync(addonFile, 0o755);
  }
  fs.chmodSync(path.join(ws, 'open/secret.py'), 0o000);
  fs.chmodSync(path.join(ws, 'locked'), 0o000);     // neither listed nor entered
  fs.chmodSync(path.join(ws, 'listless'), 0o111);   // entered by name, never listed

  const body = `(addon, doc) => {
    const ws = ${JSON.stringify(ws)};
    return {
      listed: addon.snapshotPythonSources(ws).entries.map((e) => e.relativePath),
      secret: addon.parseModuleJson(ws, ws + '/open/secret.py'),
      passthrough: addon.parseModuleJson(ws, ws + '/listless/passthrough.py') !== null,
      init: addon.nativeInit(ws, true),
    };
  }`;
  const out = asRoot ? probe(body, { uid: 65534, gid: 65534, addonFile, cwd: base }) : probe(body, { addonFile });
  // Metadata of the unreadable file is still readable: listed, then counted as a failure.
  assert.deepStrictEqual(out.listed, ['open/models.py', 'open/secret.py']);
  assert.strictEqual(out.secret, null);
  // A directory that can be searched but not listed still serves a file named directly.
  assert.strictEqual(out.passthrough, true);
  assert.strictEqual(out.init.parsedFileCount, 1);
  assert.strictEqual(out.init.parseFailureCount, 1);

  // What root itself sees: permission bits do not stop it, so all four files are read.
  if (asRoot) {
    const rootView = probe(`(addon) => addon.snapshotPythonSources(${JSON.stringify(ws)}).entries.length`);
    assert.strictEqual(rootView, 4);
  }
});

test('the hostile workspace as a whole: nativeInit, the loader and queries stay up', async () => {
  const ws = makeWorkspace({
    'shop/__init__.py': '',
    'shop/models.py': 'from django.db import models\nclass Item(models.Model):\n    owner = models.ForeignKey("shop.Owner", on_delete=models.CASCADE)\nclass Owner(models.Model):\n    pass\n',
    'shop/deep.py': `${'('.repeat(200_000)}\n`,
    'shop/nul.py': Buffer.from('x = 1\n\0\0\0\n'),
  });
  execFileSync('mkfifo', [path.join(ws, 'shop', 'pipe.py')]);
  fs.symlinkSync('.', path.join(ws, 'shop', 'loop'));
  fs.symlinkSync('/dev/zero', path.join(ws, 'shop', 'zero.py'));
  // Both analyses read the same hostile files.
  for (const options of [undefined, { analysis: 'django' }]) {
    const out = probe(`(addon, doc) => {
      const ws = ${JSON.stringify(ws)};
      const init = addon.nativeInit(ws, true, ${JSON.stringify(options)});
      return {
        init,
        targets: doc(addon.nativeListRelationTargets(null)).map((t) => t.label),
        lookup: doc(addon.nativeResolveLookupPath('shop.Item', 'owner__id', 'filter')),
      };
    }`);
    assert.strictEqual(out.init.parsedFileCount, 2);     // __init__ and models
    assert.strictEqual(out.init.parseFailureCount, 2);   // the deep nesting and the NUL bytes
    assert.strictEqual(out.init.modelCount, 2);
    assert.deepStrictEqual(out.targets, ['shop.Item', 'shop.Owner']);
    assert.ok(out.lookup !== null);
    if (options) assert.strictEqual(out.lookup.resolved, true);
    // The merge of the loader runs over the same files off the JavaScript thread.
    addon.nativeDrop();
    const surface = addon.buildSurfaceIndexJson(ws, options);
    assert.ok(Buffer.isBuffer(surface), String(surface));
    addon.nativeInitFromSurface(ws, surface, options);
    assert.strictEqual(await addon.nativeEnsureAstModules(ws), true);
    const mod = parseDoc(addon.nativeResolveModule('shop.models'));
    assert.strictEqual(mod.resolved, true);
    assert.strictEqual(mod.filePath, path.join(ws, 'shop', 'models.py'));
  }
  addon.nativeDrop();
});
