#!/usr/bin/env node
'use strict';
// ormsight command line: for now, the source snapshot summary of a workspace.
const fs = require('node:fs');
const path = require('node:path');

function main(argv) {
  const root = argv[0] ?? path.join(__dirname, '..', 'examples');
  if (!fs.existsSync(root) || !fs.statSync(root).isDirectory()) {
    process.stderr.write(`ormsight: ${root}: no such directory\n`);
    return 2;
  }
  const addon = require('../index.js');
  const started = process.hrtime.bigint();
  const snap = addon.snapshotPythonSources(root);
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  if (snap instanceof Error) {
    process.stderr.write(`ormsight: ${snap.message}\n`);
    return 2;
  }
  const bytes = snap.entries.reduce((n, e) => n + e.size, 0);
  const out = [
    `workspace   ${path.resolve(root)}`,
    `fingerprint ${snap.fingerprint}`,
    `sources     ${snap.entries.length} Python files, ${bytes} bytes, ${snap.directoryFingerprints.length} directories`,
    `walked in   ${ms.toFixed(1)} ms`,
    '',
  ];
  for (const e of snap.entries) out.push(`  ${e.relativePath} (${e.size} bytes)`);
  process.stdout.write(out.join('\n') + '\n');
  return 0;
}

process.exitCode = main(process.argv.slice(2));
