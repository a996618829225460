#!/usr/bin/env node
// Builds the prebuilt addon that the package ships: the addon alone (C++ runtime linked
// statically, symbols stripped) in build/prebuild, copied to
// prebuilds/<platform>-<arch>/ormsight.napi[.<libc>].node, where node-gyp-build finds it.
// Incremental: a second run only relinks what changed.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { buildAddon, root } = require('./build.js');

function libcTag() {
  if (process.platform !== 'linux') return [];
  const glibc = process.report?.getReport?.().header?.glibcVersionRuntime;
  return [glibc ? 'glibc' : 'musl'];
}

function prebuild({ quiet = false } = {}) {
  const dir = buildAddon({ dir: path.join('build', 'prebuild'), quiet, defines: ['-DORMSIGHT_STATIC_RUNTIME=ON'] });
  const target = path.join(root, 'prebuilds', `${process.platform}-${process.arch}`);
  fs.rmSync(target, { recursive: true, force: true });
  fs.mkdirSync(target, { recursive: true });
  const file = path.join(target, ['ormsight', 'napi', ...libcTag(), 'node'].join('.'));
  fs.copyFileSync(path.join(dir, 'ormsight.node'), file);
  return file;
}

module.exports = { prebuild };

if (require.main === module) {
  const file = prebuild({ quiet: process.argv.includes('--quiet') });
  console.log(`ormsight prebuild: ${path.relative(root, file)} (${fs.statSync(file).size} bytes)`);
}
