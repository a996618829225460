#!/usr/bin/env node
// Configures (once) and builds the native tree with CMake and Ninja.
// Usage: node scripts/build.js [--quiet] [--dir DIR] [-- extra cmake -D options]
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

function run(cmd, args, quiet) {
  const r = spawnSync(cmd, args, { cwd: root, stdio: quiet ? ['ignore', 'pipe', 'inherit'] : 'inherit' });
  if (r.error) {
    console.error(`ormsight build: cannot run ${cmd}: ${r.error.message}`);
    process.exit(2);
  }
  if (r.status !== 0) {
    if (quiet && r.stdout) process.stdout.write(r.stdout);
    process.exit(r.status ?? 1);
  }
}

function build({ dir = 'build', quiet = false, defines = [] } = {}) {
  const buildDir = path.join(root, dir);
  run('bash', [path.join(root, 'scripts', 'setup.sh'), 'build'], quiet);
  if (!fs.existsSync(path.join(buildDir, 'build.ninja'))) {
    run('cmake', ['-S', root, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', ...defines], quiet);
  }
  run('cmake', ['--build', buildDir], quiet);
  return buildDir;
}

module.exports = { build, root };

if (require.main === module) {
  const args = process.argv.slice(2);
  const opts = { quiet: args.includes('--quiet'), defines: [] };
  const d = args.indexOf('--dir');
  if (d >= 0) opts.dir = args[d + 1];
  const sep = args.indexOf('--');
  if (sep >= 0) opts.defines = args.slice(sep + 1);
  build(opts);
}
