'use strict';
// How much of a workspace the django analysis types: the ORM call sites whose model it knows
// and the lookup paths and member accesses on them, as `check` sees them (the denominator of
// its false-alarm rate).
//
//   ORMSIGHT_BUILD_DIR=$PWD/build node tests/django/corpus_sites.js ROOT [--python-path DIR]...
//
// Prints {"files", "sites", "lookups", "members"} as JSON.
const ormsight = require('../../index.js');
const path = require('node:path');

const args = process.argv.slice(2);
const root = path.resolve(args[0]);
const pythonPaths = [];
for (let i = 1; i < args.length; ++i) if (args[i] === '--python-path') pythonPaths.push(path.resolve(args[++i]));

const init = ormsight.nativeInit(root, true, { analysis: 'django', pythonPaths });
if (init instanceof Error) throw init;
const counts = { files: 0, sites: 0, lookups: 0, members: 0 };
for (const entry of ormsight.snapshotPythonSources(root).entries) {
  const buffer = ormsight.nativeOrmCallSites(path.join(root, entry.relativePath), null);
  if (buffer instanceof Error) throw buffer;
  if (!buffer) continue;
  const doc = JSON.parse(buffer.toString('utf8'));
  ++counts.files;
  for (const site of doc.sites ?? []) {
    if (!site.model) continue;
    ++counts.sites;
    counts.lookups += (site.lookups ?? []).length;
  }
  counts.members += (doc.members ?? []).filter((m) => m.model).length;
}
console.log(JSON.stringify(counts));
