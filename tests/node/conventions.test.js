'use strict';
// Calling conventions of the export table: order, argument conversion failures, results.
const test = require('node:test');
const assert = require('node:assert');
const { addon } = require('./helpers.js');

const EXPORTS = [
  'hello', 'nativeDrop', 'nativeInit', 'nativeVersion', 'loadCacheBlob', 'saveCacheBlob',
  'fileFingerprint', 'nativeStateInfo', 'parseModuleJson', 'workspaceCacheDir',
  'cacheSchemaVersion', 'nativeResolveModule', 'snapshotPythonSources', 'buildStaticIndexJson',
  'buildSurfaceIndexJson', 'nativeInitFromSurface', 'nativeEnsureAstModules',
  'nativeResolveOrmMember', 'nativeResolveLookupPath', 'nativeListRelationTargets',
  'nativeResolveExportOrigin', 'nativeResolveRelationTarget', 'nativeListOrmMemberCompletions',
  'nativeListLookupPathCompletions', 'nativeOrmCallSites', 'nativeOrmContextAt',
];

test('exports are the twenty-six functions in table order', () => {
  assert.deepStrictEqual(Object.keys(addon), EXPORTS);
  for (const name of EXPORTS) assert.strictEqual(typeof addon[name], 'function', name);
});

test('hello and nativeVersion answer, surplus arguments are ignored', () => {
  assert.strictEqual(addon.hello('x'), 'hello, x');
  assert.strictEqual(addon.hello('😀 ü', 42, {}), 'hello, 😀 ü');
  assert.strictEqual(addon.nativeVersion(1, 2), '0.1.0');
});

function thrown(fn) {
  try {
    fn();
  } catch (e) {
    return e;
  }
  assert.fail('expected a throw');
}

test('wrong argument types throw with the status code, before any work', () => {
  const cyclic = {};
  cyclic.self = cyclic;
  const cases = [
    ['missing string', () => addon.nativeInit(), 'StringExpected'],
    ['number for string', () => addon.hello(5), 'StringExpected'],
    ['object for string', () => addon.hello({ a: 1 }), 'StringExpected'],
    ['cyclic object for string', () => addon.hello(cyclic), 'StringExpected'],
    ['function for string', () => addon.hello(function named() {}), 'StringExpected'],
    ['number for optional boolean', () => addon.nativeInit('/nonexistent-root', 1), 'BooleanExpected'],
    ['string for uint32', () => addon.fileFingerprint('a.py', 'x', '1'), 'NumberExpected'],
    ['string for list', () => addon.buildStaticIndexJson('/', 'a.py'), 'InvalidArg'],
    ['number inside list', () => addon.buildStaticIndexJson('/', ['a.py', 3]), 'StringExpected'],
    ['string for Buffer', () => addon.saveCacheBlob('/tmp/x', 'meta', Buffer.alloc(0)), 'InvalidArg'],
    ['number for optional list', () => addon.snapshotPythonSources('/', 5), 'InvalidArg'],
    ['number for optional string', () => addon.nativeListRelationTargets(7), 'StringExpected'],
  ];
  for (const [what, fn, code] of cases) {
    const e = thrown(fn);
    assert.ok(e instanceof Error, what);
    assert.strictEqual(e.code, code, `${what}: ${e.message}`);
  }
  assert.strictEqual(thrown(() => addon.buildStaticIndexJson('/', 'a.py')).message, 'Given napi value is not an array');
  assert.match(thrown(() => addon.hello({ a: 1 })).message, /\{"a":1\}/);
  assert.match(thrown(() => addon.hello(function named() {})).message, /named/);
});

test('an exception raised by JavaScript during conversion propagates unchanged', () => {
  const list = ['a.py'];
  Object.defineProperty(list, 1, { get() { throw new RangeError('boom'); }, enumerable: true });
  const e = thrown(() => addon.buildStaticIndexJson('/', list));
  assert.ok(e instanceof RangeError);
  assert.strictEqual(e.message, 'boom');
});
