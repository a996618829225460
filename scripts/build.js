#!/usr/bin/env node
// Configures (once) and builds the native tree with CMake and Ninja.
// Usage: node scripts/build.js [--quiet] [--dir DIR] [-- extra cmake -D options]
// The default build is the development one: addon, tests and benchmarks (the test suite's
// system packages installed by setup.sh). `buildAddon` builds the addon alone, with only
// CMake, Ninja and a compiler, for the install fallback and for prebuilt binaries.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

function fail(message, code = 2) {
  console.error(`ormsight build: ${message}`);
  process.exit(code);
}

function run(cmd, args, quiet) {
  const r = spawnSync(cmd, args, { cwd: root, stdio: quiet ? ['ignore', 'pipe', 'inherit'] : 'inherit' });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  if (r.status !== 0) {
    if (quiet && r.stdout) process.stdout.write(r.stdout);
    process.exit(r.status ?? 1);
  }
}

function onPath(cmd) {
  return spawnSync('sh', ['-c', `command -v ${cmd}`], { stdio: 'ignore' }).status === 0;
}

// Configures `dir` unless it already is, then builds `targets` (all when empty).
function cmakeBuild({ dir, quiet, defines, targets = [] }) {
  const buildDir = path.resolve(root, dir);
  if (!fs.existsSync(path.join(buildDir, 'build.ninja'))) {
    const launcher = onPath('ccache') ? ['-DCMAKE_CXX_COMPILER_LAUNCHER=ccache', '-DCMAKE_C_COMPILER_LAUNCHER=ccache'] : [];
    run('cmake', ['-S', root, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=Release', ...launcher, ...defines], quiet);
  }
  run('cmake', ['--build', buildDir, ...targets.flatMap((t) => ['--target', t])], quiet);
  return buildDir;
}

// Installs the npm dependencies at the versions package-lock.json records (the ones the
// suite was run with), not whatever the ranges in package.json allow on the day.
function installLocked(quiet) {
  run('npm', ['ci', '--no-audit', '--no-fund'], quiet);
}

// The npm dependencies the build needs: node-api-headers, and node-gyp-build for index.js.
function ensureNodeModules(quiet) {
  const need = ['node-api-headers/package.json', 'node-gyp-build/package.json'];
  if (need.every((p) => fs.existsSync(path.join(root, 'node_modules', p)))) return;
  installLocked(quiet);
}

function build({ dir = 'build', quiet = false, defines = [] } = {}) {
  run('bash', [path.join(root, 'scripts', 'setup.sh'), 'build'], quiet);
  ensureNodeModules(quiet);
  return cmakeBuild({ dir, quiet, defines: ['-DORMSIGHT_TESTS=ON', '-DORMSIGHT_BENCH=ON', ...defines] });
}

// The addon alone: no GoogleTest, no Google Benchmark, no system packages installed.
function buildAddon({ dir = 'build', quiet = false, defines = [] } = {}) {
  const missing = ['cmake', 'ninja'].filter((t) => !onPath(t));
  if (!onPath('c++') && !onPath('g++') && !onPath('clang++')) missing.push('a C++20 compiler (g++ or clang++)');
  if (missing.length) fail(`building the addon from source needs ${missing.join(', ')}, not found on PATH`);
  return cmakeBuild({ dir, quiet, defines: ['-DORMSIGHT_TESTS=OFF', '-DORMSIGHT_BENCH=OFF', ...defines], targets: ['ormsight_addon'] });
}

module.exports = { build, buildAddon, installLocked, root };

if (require.main === module) {
  const args = process.argv.slice(2);
  const opts = { quiet: args.includes('--quiet'), defines: [] };
  const d = args.indexOf('--dir');
  if (d >= 0) opts.dir = args[d + 1];
  const sep = args.indexOf('--');
  if (sep >= 0) opts.defines = args.slice(sep + 1);
  build(opts);
}
