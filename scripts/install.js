#!/usr/bin/env node
// The package's install step. An installed package loads its prebuilt addon
// (prebuilds/<platform>-<arch>/); only when none loads here (another libc, an unusual
// Node.js) is the addon built from source, which needs CMake, Ninja and a C++20 compiler.
// In a source checkout (which has tests/) nothing happens: `npm run build` and `npm test`
// build the development tree.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

if (!fs.existsSync(path.join(root, 'tests'))) {
  let reason = null;
  try {
    require(root);
  } catch (e) {
    reason = String(e.message).split('\n')[0];
  }
  if (reason !== null) {
    console.error(`ormsight: no prebuilt addon loads here (${reason}); building from source`);
    const { buildAddon } = require('./build.js');
    // Warnings are not fatal here: another compiler may warn where ours does not.
    buildAddon({ dir: 'build', defines: ['-DORMSIGHT_WERROR=OFF'] });
    try {
      require(root);
    } catch (e) {
      console.error(`ormsight: the addon built from source does not load: ${String(e.message).split('\n')[0]}`);
      process.exit(1);
    }
  }
}
