'use strict';
// The synthetic workspaces the front-end benchmarks share, generated once.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

function workspace4k() {
  const dir = '/tmp/ormsight-bench-ws4k';
  if (!fs.existsSync(path.join(dir, 'core'))) {
    console.log(`generating the synthetic workspace at ${dir} (4,000 files, 8,000 models)`);
    const r = spawnSync('python3', [path.join(__dirname, 'gen_workspace.py'), dir, '--files', '4000', '--models', '8000'], { stdio: 'inherit' });
    if (r.status !== 0) throw new Error('cannot generate the workspace');
  }
  return dir;
}

module.exports = { workspace4k };
