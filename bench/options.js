'use strict';
// Command-line options of the Node.js benchmarks, and the addon they measure.
const path = require('node:path');

// The value after `--name` on the command line, or `fallback`.
function option(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

// The addon of the build directory given by --build (default: $ORMSIGHT_BUILD_DIR, else build).
function loadAddon() {
  const repo = path.resolve(__dirname, '..');
  process.env.ORMSIGHT_BUILD_DIR = path.resolve(repo, option('build', process.env.ORMSIGHT_BUILD_DIR || 'build'));
  return require(path.join(repo, 'index.js'));
}

module.exports = { option, loadAddon };
