#!/usr/bin/env node
'use strict';
// ormsight command line: what the engine knows about a Django workspace, driven exactly as an
// editor extension drives the addon (caches included).
const { main } = require('../lib/cli/main.js');

main(process.argv.slice(2)).then((code) => {
  process.exitCode = code;
});
