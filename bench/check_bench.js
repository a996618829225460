'use strict';
// `ormsight check` over the 4,000-file synthetic workspace against its peer, our own cold
// init of the same workspace with the same analysis (a fresh process that only installs the
// state). Both are whole processes measured from spawn to exit, best of five.
// Usage: node bench/check_bench.js [WORKSPACE]
const { spawnSync } = require('node:child_process');
const path = require('node:path');
const { workspace4k } = require('./workspaces.js');

const root = process.argv[2] ?? workspace4k();
const BIN = path.join(__dirname, '..', 'bin', 'ormsight.js');
const INDEX = path.join(__dirname, '..', 'index.js');

function best(label, args) {
  const times = [];
  let last;
  for (let i = 0; i < 5; i++) {
    const t0 = process.hrtime.bigint();
    last = spawnSync(process.execPath, args, { cwd: root, encoding: 'utf8', maxBuffer: 1 << 28 });
    times.push(Number(process.hrtime.bigint() - t0) / 1e6);
  }
  const ms = Math.min(...times);
  const median = [...times].sort((a, b) => a - b)[2];
  console.log(`${label.padEnd(28)} best ${ms.toFixed(0)} ms  median ${median.toFixed(0)} ms  (runs: ${times.map((t) => t.toFixed(0)).join(', ')})`);
  return { ms, median, last };
}

const init = best('cold init (peer)', ['-e', `const a = require(${JSON.stringify(INDEX)}); const s = a.nativeInit(${JSON.stringify(root)}, true, { analysis: 'django', pythonPaths: [] }); if (s instanceof Error) throw s;`]);
const check = best('ormsight check', [BIN, 'check', '--analysis', 'django', '--format', 'json']);
if (check.last.status > 1) throw new Error(`check failed: ${check.last.stderr}`);
const findings = JSON.parse(check.last.stdout).length;
// On a shared machine single runs swing widely: both the best and the median runs are compared.
console.log(`check: ${findings} findings; ${(check.ms / init.ms).toFixed(2)}x the cold init at best, ` +
  `${(check.median / init.median).toFixed(2)}x at the median (goal <= 1.5x)`);
