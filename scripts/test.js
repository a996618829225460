#!/usr/bin/env node
// The whole test suite: system packages the tests need, build, C++ tests, then the addon tests.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { build, installLocked, root } = require('./build.js');

function run(cmd, args, env) {
  const r = spawnSync(cmd, args, { cwd: root, stdio: 'inherit', env: { ...process.env, ...env } });
  if (r.error) {
    console.error(`ormsight test: cannot run ${cmd}: ${r.error.message}`);
    process.exit(2);
  }
  if (r.status !== 0) process.exit(r.status ?? 1);
}

run('bash', [path.join(root, 'scripts', 'setup.sh')]);
// Every dependency the tests load: the type test compiles a consumer with TypeScript, the
// language-server tests drive the server with vscode-jsonrpc, `check` reads TOML.
const pkg = require(path.join(root, 'package.json'));
const needed = [...Object.keys(pkg.dependencies), ...Object.keys(pkg.devDependencies)];
if (needed.some((name) => !fs.existsSync(path.join(root, 'node_modules', name, 'package.json')))) {
  installLocked(false);
}
const buildDir = build();
run('ctest', ['--test-dir', buildDir, '--output-on-failure', '-j', '2']);
run(process.execPath, ['--test', '--test-concurrency=1', 'tests/node/'], { ORMSIGHT_BUILD_DIR: buildDir });
