'use strict';
// nativeResolveModule and nativeResolveExportOrigin from JavaScript: the four outcomes, the
// JSON form, tables that follow the installed state across re-initialisation, and a state
// restored from a surface index before and after its module facts are loaded.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc, fixtures } = require('./helpers.js');

const ROOT = path.join(fixtures, 'export_origins');

const ORIGIN_KEYS = [
  'requestedModule', 'symbol', 'resolved', 'originModule', 'originSymbol', 'originFilePath',
  'originLine', 'originColumn', 'viaModules', 'resolutionKind',
];

// A compact document (no whitespace, exactly what JSON.stringify writes back).
function doc(buf) {
  const value = parseDoc(buf);
  assert.strictEqual(JSON.stringify(value), buf.toString('utf8'));
  return value;
}

const origin = (m, s) => doc(addon.nativeResolveExportOrigin(m, s));

test('without a state both queries return null', () => {
  addon.nativeDrop();
  assert.strictEqual(addon.nativeResolveModule('chain'), null);
  assert.strictEqual(addon.nativeResolveExportOrigin('chain.c', 'X'), null);
});

test('argument conversion failures are thrown before the state is read', () => {
  addon.nativeDrop();
  for (const call of [
    () => addon.nativeResolveModule(),
    () => addon.nativeResolveModule(7),
    () => addon.nativeResolveExportOrigin('chain.c'),
    () => addon.nativeResolveExportOrigin({ m: 1 }, 'X'),
  ]) {
    assert.throws(call, (e) => e.code === 'StringExpected');
  }
});

test('a state with an empty module list answers the JSON value null', () => {
  const empty = makeWorkspace({ 'README.txt': 'no python here' });
  addon.nativeInit(empty, true);
  for (const buf of [addon.nativeResolveModule('x'), addon.nativeResolveExportOrigin('x', 'y')]) {
    assert.ok(Buffer.isBuffer(buf));
    assert.strictEqual(buf.toString('utf8'), 'null');
  }
});

test('modules and origins over the fixture workspace', () => {
  addon.nativeInit(ROOT, true);
  assert.deepStrictEqual(doc(addon.nativeResolveModule('chain')), {
    requestedModule: 'chain', resolved: true, filePath: path.join(ROOT, 'chain', '__init__.py'), line: 1, column: 1,
  });
  assert.deepStrictEqual(Object.keys(doc(addon.nativeResolveModule('chain.zz'))),
    ['requestedModule', 'resolved', 'filePath', 'line', 'column']);
  assert.deepStrictEqual(doc(addon.nativeResolveModule('chain.zz')), {
    requestedModule: 'chain.zz', resolved: false, filePath: null, line: null, column: null,
  });

  const star = origin('chain.c', 'X');
  assert.deepStrictEqual(Object.keys(star), ORIGIN_KEYS);
  assert.deepStrictEqual(star, {
    requestedModule: 'chain.c', symbol: 'X', resolved: true, originModule: 'chain.a', originSymbol: 'X',
    originFilePath: path.join(ROOT, 'chain', 'a.py'), originLine: 4, originColumn: 0,
    viaModules: ['chain.c', 'chain.b', 'chain.a'], resolutionKind: 'star_import',
  });
  const table = [
    ['ext', 'models', 'imported_fallback', 'django.db', 'models'],
    ['ext', 'os', 'module_import', 'os', null],
    ['ospath', 'os', 'imported_fallback', 'os.path', 'path'],
    ['restricted', 'A', 'defined', 'restricted', 'A'],
    ['restricted', 'B', 'direct_defined', 'restricted', 'B'],
    ['chain.a', '_cache_key', 'direct_defined', 'chain.a', '_cache_key'],
    ['cyc.a', 'Missing', 'unresolved', null, null],
  ];
  for (const [m, s, kind, originModule, originSymbol] of table) {
    const o = origin(m, s);
    assert.deepStrictEqual([o.resolutionKind, o.originModule, o.originSymbol, o.resolved],
      [kind, originModule, originSymbol, kind !== 'unresolved'], `${m} ${s}`);
  }
  assert.deepStrictEqual(origin('cyc.a', 'Missing').viaModules, ['cyc.a']);
  assert.strictEqual(origin('ext', 'models').originFilePath, null);
});

test('re-initialising starts from fresh tables: the cycle order effect follows the questions', () => {
  addon.nativeInit(ROOT, true);
  assert.strictEqual(origin('cyc.a', 'OnlyB').resolutionKind, 'star_import');
  assert.strictEqual(origin('cyc.b', 'OnlyA').resolutionKind, 'direct_star_import');
  addon.nativeInit(ROOT, true);
  assert.strictEqual(origin('cyc.b', 'OnlyA').resolutionKind, 'star_import');
  assert.strictEqual(origin('cyc.a', 'OnlyB').resolutionKind, 'direct_star_import');
});

test('another workspace replaces the answers', () => {
  const other = makeWorkspace({
    'chain/__init__.py': '',
    'chain/c.py': 'class X:\n    pass\n',
  });
  addon.nativeInit(ROOT, true);
  assert.strictEqual(origin('chain.c', 'X').resolutionKind, 'star_import');
  addon.nativeInit(other, true);
  const o = origin('chain.c', 'X');
  assert.strictEqual(o.resolutionKind, 'defined');
  assert.strictEqual(o.originFilePath, path.join(other, 'chain', 'c.py'));
  assert.strictEqual(o.originLine, 1);
  addon.nativeDrop();
  assert.strictEqual(addon.nativeResolveExportOrigin('chain.c', 'X'), null);
});

test('a state restored from a surface index answers null until its module facts are loaded', async () => {
  addon.nativeInit(ROOT, true);
  const surface = addon.buildSurfaceIndexJson(ROOT);
  assert.ok(Buffer.isBuffer(surface));
  addon.nativeInitFromSurface(ROOT, surface);
  assert.strictEqual(addon.nativeResolveExportOrigin('chain.c', 'X').toString('utf8'), 'null');
  assert.strictEqual(addon.nativeResolveModule('chain').toString('utf8'), 'null');
  assert.strictEqual(await addon.nativeEnsureAstModules(ROOT), true);
  assert.strictEqual(origin('chain.c', 'X').resolutionKind, 'star_import');
  assert.strictEqual(doc(addon.nativeResolveModule('chain.a')).resolved, true);
  addon.nativeDrop();
});
