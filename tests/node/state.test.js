'use strict';
// The native state's lifecycle from JavaScript: nativeInit (rebuild, reuse, force, another
// root), nativeDrop, nativeStateInfo, nativeVersion, and queries without a state.
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const { addon, makeWorkspace, parseDoc, fixtures } = require('./helpers.js');

const FIXTURE = path.join(fixtures, 'lifecycle');
const SUMMARY_KEYS = [
  'root', 'modelCount', 'fieldCount', 'edgeCount', 'elapsedMs', 'rebuilt', 'source',
  'parsedFileCount', 'parseFailureCount', 'directModelCount', 'expandedModelCount',
];
const NO_STATE = { initialized: false, modelCount: 0, fieldCount: 0, builtAtMs: '0' };

// Every query export with valid arguments.
const QUERIES = {
  nativeResolveModule: () => addon.nativeResolveModule('shop.models'),
  nativeResolveOrmMember: () => addon.nativeResolveOrmMember('shop.Book', 'manager', 'filter'),
  nativeResolveLookupPath: () => addon.nativeResolveLookupPath('shop.Book', 'author__name', 'filter'),
  nativeListRelationTargets: () => addon.nativeListRelationTargets(),
  nativeResolveExportOrigin: () => addon.nativeResolveExportOrigin('shop.models', 'Book'),
  nativeResolveRelationTarget: () => addon.nativeResolveRelationTarget('shop.Book'),
  nativeListOrmMemberCompletions: () => addon.nativeListOrmMemberCompletions('shop.Book', 'manager'),
  nativeListLookupPathCompletions: () => addon.nativeListLookupPathCompletions('shop.Book', 'auth', 'filter'),
};

function assertNoState() {
  const info = addon.nativeStateInfo();
  assert.deepStrictEqual(info, NO_STATE);
  assert.deepStrictEqual(Object.keys(info), Object.keys(NO_STATE));
  for (const [name, query] of Object.entries(QUERIES)) assert.strictEqual(query(), null, name);
}

function thrownCode(fn) {
  try {
    fn();
  } catch (e) {
    return e.code;
  }
  return 'nothing thrown';
}

test('without a state every query answers null and nativeStateInfo reports nothing', () => {
  assert.strictEqual(addon.nativeVersion(), '0.1.0');
  assertNoState();
  assert.strictEqual(addon.nativeDrop(), undefined);
  assertNoState();
});

test('argument failures are thrown before any work', () => {
  assert.strictEqual(thrownCode(() => addon.nativeInit()), 'StringExpected');
  assert.strictEqual(thrownCode(() => addon.nativeInit(FIXTURE, 1)), 'BooleanExpected');
  assert.strictEqual(thrownCode(() => addon.nativeInit(FIXTURE, 'yes')), 'BooleanExpected');
  assertNoState();
});

test('init rebuilds, reuses for the same workspace, force and another root rebuild, drop', () => {
  const before = Date.now();
  const first = addon.nativeInit(FIXTURE);
  const after = Date.now();
  assert.deepStrictEqual(Object.keys(first), SUMMARY_KEYS);
  // 7 files (one with a syntax error); Product derives from an imported abstract base.
  assert.deepStrictEqual({ ...first, elapsedMs: 0 }, {
    root: FIXTURE, modelCount: 5, fieldCount: 11, edgeCount: 5, elapsedMs: 0, rebuilt: true,
    source: 'ast', parsedFileCount: 6, parseFailureCount: 1, directModelCount: 4, expandedModelCount: 1,
  });
  assert.ok(first.elapsedMs <= after - before + 1);

  const info = addon.nativeStateInfo();
  assert.deepStrictEqual(Object.keys(info), ['initialized', 'root', 'modelCount', 'fieldCount', 'builtAtMs']);
  assert.strictEqual(info.initialized, true);
  assert.strictEqual(info.root, FIXTURE);
  assert.strictEqual(info.modelCount, 5);
  assert.strictEqual(info.fieldCount, 11);
  assert.match(info.builtAtMs, /^[1-9][0-9]*$/);
  const builtAt = Number(info.builtAtMs);
  assert.ok(builtAt >= before && builtAt <= after, `${builtAt} not in [${before}, ${after}]`);

  // Queries now answer from the state.
  const targets = JSON.stringify(parseDoc(addon.nativeListRelationTargets()));
  assert.ok(targets.includes('shop.Book') && targets.includes('shop.Product'), targets);

  // Reuse: same root, then with a trailing slash and with force absent, undefined or null.
  const reuse = {
    modelCount: 5, fieldCount: 11, edgeCount: 5, elapsedMs: 0, rebuilt: false, source: 'cache',
    parsedFileCount: 0, parseFailureCount: 0, directModelCount: 5, expandedModelCount: 0,
  };
  for (const [root, force] of [[FIXTURE, undefined], [FIXTURE + '/', undefined], [FIXTURE + '//.', null], [FIXTURE, false]]) {
    const again = addon.nativeInit(root, force);
    assert.deepStrictEqual(again, { root, ...reuse }, root);
    assert.deepStrictEqual(Object.keys(again), SUMMARY_KEYS);
  }
  assert.strictEqual(addon.nativeStateInfo().builtAtMs, info.builtAtMs);
  assert.strictEqual(addon.nativeStateInfo().root, FIXTURE);

  // force always rebuilds and installs anew.
  const forced = addon.nativeInit(FIXTURE + '/', true);
  assert.strictEqual(forced.rebuilt, true);
  assert.strictEqual(forced.source, 'ast');
  assert.strictEqual(forced.root, FIXTURE + '/');
  assert.strictEqual(forced.modelCount, 5);
  assert.strictEqual(addon.nativeStateInfo().root, FIXTURE + '/');
  assert.ok(Number(addon.nativeStateInfo().builtAtMs) >= builtAt);

  // Another workspace replaces the state, and queries answer for it.
  const other = makeWorkspace({
    'zoo/models.py': 'from django.db import models\n\n\nclass Animal(models.Model):\n    name = models.CharField(max_length=9)\n',
  });
  const replaced = addon.nativeInit(other);
  assert.strictEqual(replaced.rebuilt, true);
  assert.strictEqual(replaced.modelCount, 1);
  assert.strictEqual(replaced.fieldCount, 1);
  assert.strictEqual(addon.nativeStateInfo().root, other);
  const otherTargets = JSON.stringify(parseDoc(addon.nativeListRelationTargets()));
  assert.ok(otherTargets.includes('zoo.Animal'), otherTargets);
  assert.ok(!otherTargets.includes('shop.Book'), otherTargets);

  assert.strictEqual(addon.nativeDrop(), undefined);
  assertNoState();
  assert.strictEqual(addon.nativeDrop(), undefined);
  assertNoState();
});

test('a workspace without Python files installs an empty state', () => {
  const root = makeWorkspace({ 'README.txt': 'no python here' });
  const summary = addon.nativeInit(root);
  assert.deepStrictEqual(summary, {
    root, modelCount: 0, fieldCount: 0, edgeCount: 0, elapsedMs: summary.elapsedMs, rebuilt: true,
    source: 'ast', parsedFileCount: 0, parseFailureCount: 0, directModelCount: 0, expandedModelCount: 0,
  });
  const info = addon.nativeStateInfo();
  assert.strictEqual(info.initialized, true);
  assert.strictEqual(info.root, root);
  assert.strictEqual(info.modelCount, 0);
  addon.nativeDrop();
  assertNoState();
});

test('a missing root or a file as root is a returned error naming the root', () => {
  addon.nativeInit(FIXTURE, true);
  const before = addon.nativeStateInfo();
  const file = path.join(makeWorkspace({ 'a.py': 'x = 1\n' }), 'a.py');
  const cases = [
    [path.join(FIXTURE, 'no-such-dir'), 'no such directory'],
    [path.join(file, 'below'), 'no such directory'],
    [file, 'not a directory'],
  ];
  for (const [root, reason] of cases) {
    for (const force of [false, true]) {
      const r = addon.nativeInit(root, force);
      assert.ok(r instanceof Error, `${root}: ${JSON.stringify(r)}`);
      assert.strictEqual(r.message, `workspace root ${root}: ${reason}`);
      assert.strictEqual(r.code, 'GenericFailure');
    }
  }
  // The installed state is untouched.
  assert.deepStrictEqual(addon.nativeStateInfo(), before);
  addon.nativeDrop();
});
