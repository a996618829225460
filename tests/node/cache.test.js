'use strict';
// Cache envelope files and the workspace cache directory, through the addon.
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { addon } = require('./helpers.js');

const tempDir = () => fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'));
const bytes = (...parts) => Buffer.from(parts.flat());

function expectReturnedError(result, messageTest) {
  assert.ok(result instanceof Error, `expected a returned Error, got ${result}`);
  assert.strictEqual(result.code, 'GenericFailure');
  if (typeof messageTest === 'string') assert.strictEqual(result.message, messageTest);
  else assert.match(result.message, messageTest);
}

test('envelopes round-trip, with the exact bytes at the length boundaries', () => {
  const dir = tempDir();
  const file = path.join(dir, 'deep', 'er', 'cache.bin'); // missing directories are created
  const big = crypto.randomBytes(5 << 20);
  const cases = [
    [Buffer.alloc(0), Buffer.alloc(0)],
    [Buffer.from('{"v":1}'), Buffer.alloc(0)],
    [Buffer.alloc(0), Buffer.from('payload')],
    [Buffer.alloc(250, 1), Buffer.from('p')],
    [Buffer.alloc(251, 2), big],
    [big.subarray(0, 65536), big.subarray(1)],
  ];
  for (const [metadata, payload] of cases) {
    assert.strictEqual(addon.saveCacheBlob(file, metadata, payload), undefined);
    const loaded = addon.loadCacheBlob(file);
    assert.deepStrictEqual(Object.keys(loaded), ['metadata', 'payload']);
    assert.ok(Buffer.isBuffer(loaded.metadata) && Buffer.isBuffer(loaded.payload));
    assert.ok(loaded.metadata.equals(metadata), `metadata of ${metadata.length} bytes`);
    assert.ok(loaded.payload.equals(payload), `payload of ${payload.length} bytes`);
  }
  assert.ok(!fs.existsSync(`${file}.tmp`));

  addon.saveCacheBlob(file, Buffer.alloc(0), Buffer.alloc(0));
  assert.deepStrictEqual(fs.readFileSync(file), Buffer.from('TOLQ\x0e\x01\x00\x00', 'latin1'));
  assert.strictEqual(fs.readFileSync(file)[4], addon.cacheSchemaVersion());
  addon.saveCacheBlob(file, Buffer.alloc(250), Buffer.alloc(0));
  assert.deepStrictEqual(fs.readFileSync(file).subarray(4, 9), bytes(0x0e, 0xfb, 0xfb, 0x00, 0xfa));
  assert.strictEqual(fs.statSync(file).size, 8 + 251 + 1);
  addon.saveCacheBlob(file, Buffer.alloc(251), Buffer.alloc(0));
  assert.deepStrictEqual(fs.readFileSync(file).subarray(4, 11), bytes(0x0e, 0xfb, 0xfe, 0x00, 0xfb, 0xfb, 0x00));
  assert.strictEqual(fs.statSync(file).size, 8 + 254 + 1);
});

test('loading: missing, other schema, truncated, corrupt and foreign files', () => {
  const dir = tempDir();
  assert.strictEqual(addon.loadCacheBlob(path.join(dir, 'absent.bin')), null);
  assert.strictEqual(addon.loadCacheBlob(path.join(dir, 'no', 'such', 'dir', 'x.bin')), null);

  const old = path.join(dir, 'old.bin');
  fs.writeFileSync(old, bytes([...Buffer.from('TOLQ')], 13, 1, 0, 0));
  assert.strictEqual(addon.loadCacheBlob(old), null);
  assert.ok(!fs.existsSync(old), 'schema 13 is deleted');

  const cases = [
    ['three bytes', Buffer.from('TOL'), /^decode error: .*\b1 more byte needed$/],
    ['empty', Buffer.alloc(0), /^decode error: .*\b4 more bytes needed$/],
    ['metadata past the end', bytes([...Buffer.from('TOLQ')], 14, 9, 0), 'decode error: truncated metadata'],
    ['payload cut short', bytes([...Buffer.from('TOLQ')], 14, 1, 0, 5, 1, 2), /^decode error: unexpected end/],
    ['64-bit schema field', bytes([...Buffer.from('TOLQ')], 0xfd, 14, 0, 0, 0, 0, 0, 0, 0), /^decode error: invalid integer type/],
    ['text', Buffer.from('just some text, not a cache file'), 'bad magic: file does not look like a cache envelope'],
  ];
  for (const [name, content, message] of cases) {
    const file = path.join(dir, `${name}.bin`);
    fs.writeFileSync(file, content);
    expectReturnedError(addon.loadCacheBlob(file), message);
    assert.ok(fs.readFileSync(file).equals(content), `${name}: the file stays as it was`);
  }

  expectReturnedError(addon.loadCacheBlob(dir), 'io error: Is a directory (os error 21)');
});

test('a failed save leaves the old envelope intact and the temporary file behind', () => {
  const dir = tempDir();
  const file = path.join(dir, 'cache.bin');
  addon.saveCacheBlob(file, Buffer.from('m1'), Buffer.from('p1'));
  const before = fs.readFileSync(file);

  fs.mkdirSync(`${file}.tmp`); // the temporary file cannot be opened
  expectReturnedError(addon.saveCacheBlob(file, Buffer.from('m2'), Buffer.from('p2')), /^io error: .* \(os error \d+\)$/);
  assert.ok(fs.readFileSync(file).equals(before));
  fs.rmdirSync(`${file}.tmp`);

  const target = path.join(dir, 'occupied');
  fs.mkdirSync(path.join(target, 'child'), { recursive: true }); // the rename cannot replace it
  expectReturnedError(addon.saveCacheBlob(target, Buffer.from('m'), Buffer.from('p')), /^io error: .* \(os error \d+\)$/);
  assert.deepStrictEqual(fs.readFileSync(`${target}.tmp`), Buffer.from('TOLQ\x0e\x02\x01m\x01p', 'latin1'));
  assert.ok(fs.statSync(path.join(target, 'child')).isDirectory());

  fs.writeFileSync(path.join(dir, 'plain'), 'x');
  expectReturnedError(addon.saveCacheBlob(path.join(dir, 'plain', 'sub', 'c.bin'), Buffer.alloc(0), Buffer.alloc(0)),
    /^io error: .* \(os error \d+\)$/);
});

test('a failed rename over an existing envelope keeps it and leaves the temporary file', (t) => {
  const { spawnSync } = require('node:child_process');
  const dir = tempDir();
  const file = path.join(dir, 'pinned.bin');
  addon.saveCacheBlob(file, Buffer.from('old'), Buffer.from('old'));
  const before = fs.readFileSync(file);
  // An immutable file cannot be replaced, not even by root.
  if (spawnSync('chattr', ['+i', file]).status !== 0) {
    t.skip('chattr +i is not available here');
    return;
  }
  let result;
  try {
    result = addon.saveCacheBlob(file, Buffer.from('new'), Buffer.from('new'));
  } finally {
    spawnSync('chattr', ['-i', file]);
  }
  expectReturnedError(result, 'io error: Operation not permitted (os error 1)');
  assert.ok(fs.readFileSync(file).equals(before));
  assert.ok(fs.existsSync(`${file}.tmp`));
  assert.ok(addon.loadCacheBlob(file).payload.equals(Buffer.from('old')));
});

test('wrong argument types throw before anything is written', () => {
  const dir = tempDir();
  const file = path.join(dir, 'sub', 'c.bin');
  const codeOf = (fn) => {
    try {
      fn();
    } catch (e) {
      return e.code;
    }
    return 'no throw';
  };
  assert.notStrictEqual(codeOf(() => addon.saveCacheBlob(file, 'meta', Buffer.alloc(0))), 'no throw');
  assert.notStrictEqual(codeOf(() => addon.saveCacheBlob(file, Buffer.alloc(0), [1, 2])), 'no throw');
  assert.notStrictEqual(codeOf(() => addon.saveCacheBlob(file, Buffer.alloc(0))), 'no throw');
  assert.ok(!fs.existsSync(path.join(dir, 'sub')), 'nothing created');
  assert.strictEqual(codeOf(() => addon.saveCacheBlob(5, Buffer.alloc(0), Buffer.alloc(0))), 'StringExpected');
  assert.strictEqual(codeOf(() => addon.loadCacheBlob()), 'StringExpected');
  assert.strictEqual(codeOf(() => addon.workspaceCacheDir('/base')), 'StringExpected');
  assert.strictEqual(codeOf(() => addon.workspaceCacheDir(1, '/r')), 'StringExpected');
  assert.strictEqual(addon.cacheSchemaVersion('surplus', 1), 14);
});

test('workspaceCacheDir labels, hashes and joining', () => {
  const hash = (root) => crypto.createHash('sha256').update(root, 'utf8').digest('hex').slice(0, 16);
  const cases = [
    ['/base', '/home/me/my project', '/base/my-project'],
    ['/base', '/home/me/.hidden', '/base/hidden'],
    ['/base', '/home/me/app_v2', '/base/app_v2'],
    ['/base', '/home/me/app_v2/', '/base/app_v2'],
    ['/base', '/home/me/Projekt-Übersicht', '/base/Projekt-Übersicht'],
    ['/base', '/home/me/日本語のプロジェクト', '/base/日本語のプロジェクト'],
    ['/base', '/home/me/rocket🚀ship', '/base/rocket-ship'],
    ['/base', '/home/me/🚀', '/base/workspace'],
    ['/base', '/home/me/---', '/base/workspace'],
    ['/base', '/home/me/-a.b-', '/base/a-b'],
    ['/base', '/', '/base/workspace'],
    ['/base', '/home/me/..', '/base/workspace'],
    ['/base', '.', '/base/workspace'],
    ['/base', '', '/base/workspace'],
    ['/base/', '/r/ws', '/base/ws'],
    ['', '/r/ws', 'ws'],
    ['rel/dir', 'ws', 'rel/dir/ws'],
  ];
  for (const [base, root, prefix] of cases) {
    const got = addon.workspaceCacheDir(base, root);
    assert.strictEqual(got, `${prefix}-${hash(root)}`, `${base} + ${root}`);
    assert.match(got, /-[0-9a-f]{16}$/);
  }
  assert.notStrictEqual(addon.workspaceCacheDir('/b', '/r/ws'), addon.workspaceCacheDir('/b', '/r/ws/'));
  assert.strictEqual(addon.workspaceCacheDir('/b', '/r/ws'), addon.workspaceCacheDir('/b', '/r/ws'));
  assert.ok(!fs.existsSync(addon.workspaceCacheDir(os.tmpdir(), '/never/created')));
});
