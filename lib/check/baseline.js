'use strict';
// `check --baseline FILE`: the findings a project already has, recorded once, so that later
// runs report only new ones. A finding is keyed by its file (relative to the workspace), code
// and message, not by its line, so that edits above it do not make it new; a key recorded n
// times lets n findings pass.
const fs = require('node:fs');
const path = require('node:path');

const keyOf = (root, f) => JSON.stringify([path.relative(root, f.file).split(path.sep).join('/'), f.code, f.message]);

function writeBaseline(file, root, findings) {
  const counts = new Map();
  for (const f of findings) counts.set(keyOf(root, f), (counts.get(keyOf(root, f)) ?? 0) + 1);
  const entries = [...counts].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0)).map(([k, count]) => {
    const [filename, code, message] = JSON.parse(k);
    return { filename, code, message, count };
  });
  fs.writeFileSync(file, `${JSON.stringify({ ormsightBaseline: 1, findings: entries }, null, 2)}\n`);
  return entries.length;
}

// The findings not covered by the baseline in `file`; throws on a file that is not one.
function newFindings(file, root, findings) {
  const data = JSON.parse(fs.readFileSync(file, 'utf8'));
  if (data?.ormsightBaseline !== 1 || !Array.isArray(data.findings)) throw new Error(`${file} is not an ormsight baseline`);
  const left = new Map(data.findings.map((e) => [JSON.stringify([e.filename, e.code, e.message]), e.count ?? 1]));
  return findings.filter((f) => {
    const k = keyOf(root, f);
    const n = left.get(k) ?? 0;
    if (n <= 0) return true;
    left.set(k, n - 1);
    return false;
  });
}

module.exports = { writeBaseline, newFindings };
