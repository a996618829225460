'use strict';
// How the django analysis judges a real project's own lookup paths, and the same paths with one
// segment made wrong.
//
//   ORMSIGHT_BUILD_DIR=$PWD/build node tests/django/measure_lookups.js ROOT LOOKUPS_JSON [--python-path DIR]... [--misses]
//
// LOOKUPS_JSON is real_lookups.py's output. Prints the share of the project's paths that
// resolve on the receiver's model, and, for every path that resolves, the share of its
// corruptions (each segment in turn renamed to one no model has) that are refused; a segment
// past a JSONField is a key, which Django accepts whatever its name, and is not counted.
const ormsight = require('../../index.js');
const fs = require('fs');

const args = process.argv.slice(2);
const [root, lookupsFile] = args;
const pythonPaths = [];
for (let i = 2; i < args.length; ++i) if (args[i] === '--python-path') pythonPaths.push(args[++i]);
const showMisses = args.includes('--misses');

const init = ormsight.nativeInit(root, true, { analysis: 'django', pythonPaths });
if (init instanceof Error) throw init;
const judge = (label, path, method) => {
  const r = ormsight.nativeResolveLookupPath(label, path, method);
  if (r instanceof Error) throw r;
  return r ? JSON.parse(r.toString('utf8')) : null;
};

const lookups = JSON.parse(fs.readFileSync(lookupsFile, 'utf8'));
let resolved = 0;
let corruptions = 0;
let refused = 0;
let jsonKeys = 0;
const misses = [];
for (const [label, path, method, where] of lookups) {
  const verdict = judge(label, path, method);
  if (!verdict || !verdict.resolved) {
    misses.push(`unresolved ${label} ${method} ${path} (${where}): ${verdict ? verdict.message : 'no answer'}`);
    continue;
  }
  ++resolved;
  const sign = path.startsWith('-') ? '-' : '';
  const segments = path.slice(sign.length).split('__');
  // Past a JSONField any name is a key, in Django too: such a "corruption" is a valid path.
  const json = (verdict.resolvedSegments || []).findIndex((s) => s.fieldKind === 'JSONField');
  for (let i = 0; i < segments.length; ++i) {
    if (json >= 0 && i > json) {
      ++jsonKeys;
      continue;
    }
    const wrong = segments.slice();
    wrong[i] = `${wrong[i]}zq`;
    const bad = sign + wrong.join('__');
    ++corruptions;
    const v = judge(label, bad, method);
    // "not_known": the analysis cannot tell (an open set, a field of unknown kind): no refusal.
    if (v && !v.resolved && v.reason !== 'not_known') ++refused;
    else misses.push(`${v && v.reason === 'not_known' ? 'not known' : 'accepted'} ${label} ${method} ${bad} (${where})`);
  }
}
const pct = (a, b) => (b ? (100 * a / b).toFixed(2) : '100.00');
console.log(`lookups resolved   ${resolved} / ${lookups.length}  ${pct(resolved, lookups.length)}%`);
console.log(`corrupted refused  ${refused} / ${corruptions}  ${pct(refused, corruptions)}%` +
  (jsonKeys ? `  (${jsonKeys} renamed JSON keys left out: Django accepts any key)` : ''));
if (showMisses) for (const m of misses) console.log(`  miss ${m}`);
