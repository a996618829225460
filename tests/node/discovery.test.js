'use strict';
// Workspace snapshots and fingerprints, checked against values recomputed here with Node's
// own SHA-256 from the record layouts.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { addon, makeWorkspace } = require('./helpers.js');

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const fileFp = (rel, size, mtimeNs) => sha256(Buffer.concat([Buffer.from(rel), Buffer.from([0]), Buffer.from(`${size}:${mtimeNs}`)]));
const rec = (tag, name, fp) => Buffer.concat([Buffer.from(tag), Buffer.from([0]), Buffer.from(name), Buffer.from([0]), Buffer.from(fp), Buffer.from([0])]);
const cmpBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));

// Directory fingerprints from entries: children before parents, the workspace directory last.
function directoryFingerprints(entries) {
  const dirs = new Map();
  const dirOf = (d) => {
    if (!dirs.has(d)) dirs.set(d, { files: [], children: new Set() });
    return dirs.get(d);
  };
  for (const e of entries) {
    const cut = e.relativePath.lastIndexOf('/');
    const dir = cut < 0 ? '' : e.relativePath.slice(0, cut);
    dirOf(dir).files.push([e.relativePath.slice(cut + 1), e.fingerprint]);
    let cur = dir;
    while (cur !== '') {
      const c = cur.lastIndexOf('/');
      const parent = c < 0 ? '' : cur.slice(0, c);
      dirOf(parent).children.add(c < 0 ? cur : cur.slice(c + 1));
      cur = parent;
    }
  }
  const slashes = (s) => s.split('/').length - 1;
  const order = [...dirs.keys()].sort((a, b) => {
    if ((a === '') !== (b === '')) return a === '' ? 1 : -1;
    return slashes(b) - slashes(a) || cmpBytes(a, b);
  });
  const done = new Map();
  for (const name of order) {
    const d = dirs.get(name);
    const parts = d.files
      .sort((x, y) => cmpBytes(x[0], y[0]) || cmpBytes(x[1], y[1]))
      .map(([f, fp]) => rec('F', f, fp));
    for (const child of [...d.children].sort(cmpBytes)) {
      const key = name === '' ? child : `${name}/${child}`;
      if (done.has(key)) parts.push(rec('D', child, done.get(key)));
    }
    done.set(name, sha256(Buffer.concat(parts)));
  }
  const list = [...done.entries()].sort((a, b) => cmpBytes(a[0], b[0]));
  return { list, workspace: entries.length ? done.get('') : sha256('') };
}

// Checks every fingerprint of a snapshot and its metadata against the file system.
function checkSnapshot(snap, fullPathOf) {
  for (const e of snap.entries) {
    const st = fs.statSync(fullPathOf(e.relativePath), { bigint: true });
    assert.strictEqual(e.size, Number(st.size), e.relativePath);
    assert.strictEqual(e.mtimeNs, String(st.mtimeNs), e.relativePath);
    assert.strictEqual(e.fingerprint, fileFp(e.relativePath, e.size, e.mtimeNs), e.relativePath);
    assert.strictEqual(addon.fileFingerprint(e.relativePath, e.size, e.mtimeNs), e.fingerprint);
  }
  const expected = directoryFingerprints(snap.entries);
  assert.deepStrictEqual(snap.directoryFingerprints, expected.list);
  assert.strictEqual(snap.fingerprint, expected.workspace);
}

test('snapshot: skip rules, order, object shape and every fingerprint', () => {
  const listed = ['a/b.py', 'a/c/d.py', 'a-b.py', 'pkg/output/x.py', 'pkg/Build/x.py', 'pkg/.settings.py',
    'pkg/sub/deeper/only.py', 'pkg/__init__.py'];
  const skipped = ['pkg/.cache/x.py', 'pkg/node_modules/x.py', 'pkg/__pycache__/x.py', 'pkg/out/x.py',
    'pkg/.hidden/x.py', 'pkg/.git/x.py', 'pkg/venv/x.py', 'pkg/.tox/x.py', 'pkg/models.pyi', 'pkg/MODELS.PY',
    'pkg/models.py~', 'pkg/.py', 'notes.txt'];
  const root = makeWorkspace(Object.fromEntries([...listed, ...skipped].map((p, i) => [p, 'x'.repeat(i)])));
  const snap = addon.snapshotPythonSources(root);
  assert.deepStrictEqual(Object.keys(snap), ['root', 'fingerprint', 'entries', 'directoryFingerprints']);
  assert.deepStrictEqual(Object.keys(snap.entries[0]), ['relativePath', 'size', 'mtimeNs', 'fingerprint']);
  assert.strictEqual(snap.root, root);
  assert.deepStrictEqual(snap.entries.map((e) => e.relativePath), [
    'a/b.py', 'a/c/d.py', 'a-b.py', 'pkg/.settings.py', 'pkg/Build/x.py', 'pkg/__init__.py', 'pkg/output/x.py',
    'pkg/sub/deeper/only.py',
  ]);
  checkSnapshot(snap, (rel) => path.join(root, rel));
  // pkg/sub holds only a subdirectory: its fingerprint is made of one "D" record.
  const dirs = new Map(snap.directoryFingerprints);
  assert.strictEqual(dirs.get('pkg/sub'), sha256(rec('D', 'deeper', dirs.get('pkg/sub/deeper'))));
});

test('snapshot: symbolic links below the root are not followed; a linked root is', () => {
  const base = makeWorkspace({ 'real/models.py': '', 'lib/util.py': '', 'ws/own.py': '' });
  fs.symlinkSync(path.join(base, 'real/models.py'), path.join(base, 'ws/link.py'));
  fs.symlinkSync(path.join(base, 'lib'), path.join(base, 'ws/linked'));
  fs.symlinkSync(path.join(base, 'ws'), path.join(base, 'ws/loop'));
  fs.symlinkSync(path.join(base, 'gone.py'), path.join(base, 'ws/dangling.py'));
  assert.deepStrictEqual(addon.snapshotPythonSources(path.join(base, 'ws')).entries.map((e) => e.relativePath), ['own.py']);
  fs.symlinkSync(path.join(base, 'lib'), path.join(base, 'rootlink'));
  assert.deepStrictEqual(addon.snapshotPythonSources(path.join(base, 'rootlink')).entries.map((e) => e.relativePath), ['util.py']);
});

test('snapshot: extra roots inside, outside, equal to the root, missing or a file', () => {
  const base = makeWorkspace({ 'ws/app/models.py': 'a', 'ws/lib/inner.py': 'b', 'outside/ext.py': 'c', 'afile.py': '' });
  const root = path.join(base, 'ws');
  const outside = path.join(base, 'outside');
  const snap = addon.snapshotPythonSources(root, [
    `${root}/`, path.join(root, 'lib'), path.join(base, 'afile.py'), path.join(base, 'missing'), outside,
  ]);
  const outsideFile = path.join(outside, 'ext.py');
  assert.deepStrictEqual(snap.entries.map((e) => e.relativePath), [outsideFile, 'app/models.py', 'lib/inner.py']);
  checkSnapshot(snap, (rel) => (rel.startsWith('/') ? rel : path.join(root, rel)));
  // The outside file has directory fingerprints of its own but stays out of the workspace value.
  const dirs = snap.directoryFingerprints.map(([d]) => d);
  assert.ok(dirs.includes(outside));
  assert.strictEqual(snap.fingerprint, addon.snapshotPythonSources(root, null).fingerprint);
  assert.strictEqual(snap.fingerprint, addon.snapshotPythonSources(root, undefined).fingerprint);
  assert.strictEqual(snap.fingerprint, addon.snapshotPythonSources(root, []).fingerprint);
});

test('snapshot: empty and missing workspaces', () => {
  const empty = addon.snapshotPythonSources(makeWorkspace({ 'readme.txt': '' }));
  assert.deepStrictEqual(empty.entries, []);
  assert.deepStrictEqual(empty.directoryFingerprints, []);
  assert.strictEqual(empty.fingerprint, 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855');
  const missing = addon.snapshotPythonSources('/nonexistent/ormsight/root');
  assert.deepStrictEqual(missing.entries, []);
  assert.strictEqual(missing.root, '/nonexistent/ormsight/root');
  const single = makeWorkspace({ 'x.py': 'print(1)\n' });
  const s = addon.snapshotPythonSources(single);
  assert.strictEqual(s.fingerprint, sha256(rec('F', 'x.py', s.entries[0].fingerprint)));
});

test('snapshot: touching or renaming a nested file changes its directories up to the workspace', () => {
  const root = makeWorkspace({ 'blog/models.py': 'm', 'blog/api/views.py': 'v', 'shop/x.py': 's', 'manage.py': '' });
  const file = path.join(root, 'blog/api/views.py');
  fs.utimesSync(file, 1000, 1000);
  const before = addon.snapshotPythonSources(root);
  fs.utimesSync(file, 1000, 1000.5);
  const after = addon.snapshotPythonSources(root);
  checkSnapshot(after, (rel) => path.join(root, rel));
  const b = new Map(before.directoryFingerprints);
  const a = new Map(after.directoryFingerprints);
  for (const d of ['', 'blog', 'blog/api']) assert.notStrictEqual(a.get(d), b.get(d), d);
  assert.strictEqual(a.get('shop'), b.get('shop'));
  assert.notStrictEqual(after.fingerprint, before.fingerprint);

  fs.renameSync(path.join(root, 'shop/x.py'), path.join(root, 'shop/y.py'));
  const renamed = new Map(addon.snapshotPythonSources(root).directoryFingerprints);
  assert.notStrictEqual(renamed.get('shop'), a.get('shop'));
  assert.notStrictEqual(renamed.get(''), a.get(''));
  assert.strictEqual(renamed.get('blog'), a.get('blog'));
});

test('snapshot: non-UTF-8 names arrive with U+FFFD, and the hidden rule leaves them alone', () => {
  const root = makeWorkspace({});
  const rootBuf = Buffer.from(root);
  const dirBuf = Buffer.concat([rootBuf, Buffer.from('/.'), Buffer.from([0xff])]);
  fs.mkdirSync(dirBuf);
  fs.writeFileSync(Buffer.concat([dirBuf, Buffer.from('/m.py')]), '');
  fs.writeFileSync(Buffer.concat([rootBuf, Buffer.from('/'), Buffer.from([0xc3]), Buffer.from('.py')]), '');
  const snap = addon.snapshotPythonSources(root);
  assert.deepStrictEqual(snap.entries.map((e) => e.relativePath), ['.\ufffd/m.py', '\ufffd.py']);
  for (const e of snap.entries) assert.strictEqual(e.fingerprint, fileFp(e.relativePath, e.size, e.mtimeNs));
});

test('fileFingerprint: values, signs and returned errors for bad times', () => {
  assert.strictEqual(addon.fileFingerprint('app/models.py', 120, '1500'), fileFp('app/models.py', 120, '1500'));
  assert.strictEqual(addon.fileFingerprint('x.py', 0, '-17'), fileFp('x.py', 0, '-17'));
  assert.strictEqual(addon.fileFingerprint('x.py', 1, '+5'), addon.fileFingerprint('x.py', 1, '5'));
  assert.strictEqual(addon.fileFingerprint('x.py', 1, '-0'), fileFp('x.py', 1, '0'));
  assert.strictEqual(addon.fileFingerprint('x.py', 1, '007'), fileFp('x.py', 1, '7'));
  const max = '170141183460469231731687303715884105727';
  assert.strictEqual(addon.fileFingerprint('x.py', 1, max), fileFp('x.py', 1, max));
  assert.strictEqual(addon.fileFingerprint('x.py', 1, `-${max.slice(0, -1)}8`), fileFp('x.py', 1, `-${max.slice(0, -1)}8`));
  assert.strictEqual(addon.fileFingerprint('ü/😀.py', 4294967295, '1'), fileFp('ü/😀.py', 4294967295, '1'));
  for (const bad of ['12a', '', '+', '-', ' 12', '12 ', '1.5', '1e3', '0x1', `${max.slice(0, -1)}8`, '١٢']) {
    const r = addon.fileFingerprint('x.py', 1, bad);
    assert.ok(r instanceof Error, `"${bad}" gives a returned error`);
    assert.strictEqual(r.code, 'InvalidArg');
    assert.strictEqual(r.message, 'mtime_ns must be a decimal integer');
  }
});

test('snapshot and fingerprint arguments of the wrong type throw', () => {
  const code = (fn) => {
    try {
      fn();
    } catch (e) {
      return e.code;
    }
    return 'no throw';
  };
  assert.strictEqual(code(() => addon.snapshotPythonSources()), 'StringExpected');
  assert.strictEqual(code(() => addon.snapshotPythonSources(5)), 'StringExpected');
  assert.strictEqual(code(() => addon.snapshotPythonSources('/', 'extra')), 'InvalidArg');
  assert.strictEqual(code(() => addon.snapshotPythonSources('/nonexistent', ['a', 3])), 'StringExpected');
  assert.strictEqual(code(() => addon.fileFingerprint('a.py', '1', '1')), 'NumberExpected');
  assert.strictEqual(code(() => addon.fileFingerprint('a.py', 1, 1)), 'StringExpected');
  assert.strictEqual(code(() => addon.fileFingerprint(null, 1, '1')), 'StringExpected');
});
