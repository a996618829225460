'use strict';
// The django analysis and `ormsight check` on a corpus of real projects, each opened at its
// repository root as an editor would, without --settings. Run on demand, never in CI.
//
//   ORMSIGHT_BUILD_DIR=$PWD/build node tests/django/measure_corpus.js CORPUS_DIR
//       [--only NAME,...] [--typos N] [--no-typos] [--work DIR] [--out FILE]
//       [--timeout SECONDS] [--python-path DIR]...
//
// The projects are the rows of tests/django/real_projects.tsv; repository `owner/name` is
// looked for as CORPUS_DIR/owner+name. Per project:
//   truth   migration_truth.py on the repository and measure_project.py against
//           `ormsight models --json`: models under Django's label, fields end to end, relations
//           to the right model, reverse relations ("n/a" where the step fails);
//   check   `ormsight check --format json` on the unmodified code, counted per rule: every report
//           there is a false alarm until shown to be a real bug; corpus_sites.js counts the lookup
//           paths on call sites whose model the analysis knows (what check judges), and the
//           reports per such lookup are the false-alarm rate;
//   typos   seed_typos.py seeds one-segment typos at the project's own lookup sites in a copy
//           of the repository (hard links, changed files written anew), `check` runs once on the
//           changed files, and a typo is caught when a report the unmodified code did not have
//           lands on its line and overlaps its path.
// Each step runs under a time limit (--timeout, default 600 s). Work files (truth, models,
// reports, seeds) stay in --work (default: a fresh temporary directory, printed). With --out,
// the table is rewritten there as each row arrives.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const here = __dirname;
const cli = path.join(here, '..', '..', 'bin', 'ormsight.js');
const args = process.argv.slice(2);
const option = (name, fallback) => (args.includes(name) ? args[args.indexOf(name) + 1] : fallback);
const corpus = path.resolve(args[0] && !args[0].startsWith('--') ? args[0] : '/work/realprojects');
const only = option('--only', null)?.split(',');
const typoLimit = Number(option('--typos', 20));
const seedTypos = !args.includes('--no-typos');
const timeout = Number(option('--timeout', 600)) * 1000;
const outFile = option('--out', null);
const work = path.resolve(option('--work', null) ?? fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-corpus-')));
const pythonPaths = ['/usr/lib/python3/dist-packages'];
for (let i = 0; i < args.length; ++i) if (args[i] === '--python-path') pythonPaths.push(path.resolve(args[++i]));
const analysisOptions = pythonPaths.flatMap((p) => ['--python-path', p]);
const RULES = ['ORM000', 'ORM001', 'ORM002', 'ORM003', 'ORM004', 'ORM005', 'ORM006', 'ORM007'];

function projects() {
  const rows = fs.readFileSync(path.join(here, 'real_projects.tsv'), 'utf8').split('\n')
    .filter((l) => l.trim() && !l.startsWith('#'))
    .map((l) => {
      const [repo, commit, layout, pyFiles, userModel] = l.split('\t');
      return { repo, commit, layout, pyFiles: Number(pyFiles), userModel: userModel || 'auth.User', dir: path.join(corpus, repo.replace('/', '+')) };
    });
  return only ? rows.filter((r) => only.some((o) => r.repo.includes(o))) : rows;
}

// A step: a process with a time limit whose stdout goes to a work file. Returns
// { ok, seconds, error } and never throws.
function step(dir, name, command, commandArgs, { okCodes = [0], cwd } = {}) {
  const started = Date.now();
  const r = spawnSync(command, commandArgs, { cwd, timeout, maxBuffer: 1 << 30, encoding: 'utf8' });
  const seconds = (Date.now() - started) / 1000;
  fs.writeFileSync(path.join(dir, `${name}.out`), r.stdout ?? '');
  fs.writeFileSync(path.join(dir, `${name}.err`), r.stderr ?? '');
  if (r.error) return { ok: false, seconds, error: r.error.code === 'ETIMEDOUT' ? `timed out after ${timeout / 1000} s` : r.error.message };
  if (r.signal) return { ok: false, seconds, error: `killed by ${r.signal}` };
  if (!okCodes.includes(r.status)) return { ok: false, seconds, error: `exit ${r.status}: ${(r.stderr || '').trim().split('\n').slice(-1)[0]}` };
  return { ok: true, seconds, stdout: r.stdout };
}

function truthFigures(project, dir) {
  const truth = step(dir, 'truth', '/usr/bin/python3', [path.join(here, 'migration_truth.py'), project.dir, '--user-model', project.userModel]);
  if (!truth.ok) return { error: `migrations: ${truth.error}` };
  let parsed;
  try {
    parsed = JSON.parse(truth.stdout);
  } catch (e) {
    return { error: 'migrations: no JSON' };
  }
  if (!Object.keys(parsed).length) return { error: 'migrations: none found' };
  // `models` exits 1 when it lists no model: an empty listing is a measurement (0%), not a failure.
  const models = step(dir, 'models', process.execPath, [cli, 'models', '--json', '--root', project.dir, ...analysisOptions], { okCodes: [0, 1] });
  if (!models.ok || !/^\s*\[/.test(models.stdout)) return { error: `models: ${models.error ?? 'no JSON'}`, truthReady: true };
  const measured = step(dir, 'measure', '/usr/bin/python3', [path.join(here, 'measure_project.py'),
    path.join(dir, 'truth.out'), path.join(dir, 'models.out'), '--misses', '--sources', project.dir, ...pythonPaths]);
  if (!measured.ok) return { error: `measure: ${measured.error}`, truthReady: true };
  const figures = { truthReady: true, seconds: models.seconds };
  for (const line of measured.stdout.split('\n')) {
    const m = /^(models|fields|relations|reverse)\s+(\d+) \/\s+(\d+)/.exec(line);
    if (m) figures[m[1]] = [Number(m[2]), Number(m[3])];
  }
  return figures;
}

// `check --format json` on the workspace (or on FILES of it): the reports, or { error }.
function runCheck(dir, name, root, files = []) {
  const r = step(dir, name, process.execPath, [cli, 'check', ...files, '--root', root, '--format', 'json', ...analysisOptions], { okCodes: [0, 1] });
  if (!r.ok) return { error: r.error, seconds: r.seconds };
  try {
    return { reports: r.stdout.trim() ? JSON.parse(r.stdout) : [], seconds: r.seconds };
  } catch (e) {
    return { error: 'no JSON from check', seconds: r.seconds };
  }
}

function checkFigures(project, dir) {
  const r = runCheck(dir, 'check', project.dir);
  if (r.error) return r;
  const perRule = Object.fromEntries(RULES.map((c) => [c, 0]));
  for (const f of r.reports) perRule[f.code] = (perRule[f.code] ?? 0) + 1;
  const sites = step(dir, 'sites', process.execPath, [path.join(here, 'corpus_sites.js'), project.dir, ...analysisOptions]);
  let typed = null;
  try {
    typed = sites.ok ? JSON.parse(sites.stdout) : null;
  } catch (e) {
    typed = null;
  }
  return { reports: r.reports, perRule, total: r.reports.length, typed, seconds: r.seconds };
}

// Seeds typos in a hard-linked copy, checks the changed files once, maps reports to seeds.
function typoFigures(project, dir, baseline) {
  const copy = path.join(dir, 'copy');
  fs.rmSync(copy, { recursive: true, force: true });
  const cp = spawnSync('cp', ['-al', project.dir, copy]);
  if (cp.status !== 0) return { error: `copy: ${String(cp.stderr).trim()}` };
  try {
    const seeded = step(dir, 'seeds', '/usr/bin/python3', [path.join(here, 'seed_typos.py'), project.dir, path.join(dir, 'truth.out'), copy, '--max', String(typoLimit)]);
    if (!seeded.ok) return { error: `seeding: ${seeded.error}` };
    const { seeds, candidates } = JSON.parse(seeded.stdout);
    if (!seeds.length) return { caught: 0, seeded: 0, candidates };
    const files = [...new Set(seeds.map((s) => path.join(copy, s.file)))];
    const r = runCheck(dir, 'typo-check', copy, files);
    if (r.error) return { error: `check: ${r.error}`, seeded: seeds.length, candidates };
    // A report the unmodified code had at the same place is no catch.
    const before = new Set(baseline.map((f) => `${path.relative(project.dir, f.filename)}:${f.location.row}:${f.code}`));
    let caught = 0;
    const missed = [];
    for (const s of seeds) {
      const hit = r.reports.some((f) => path.relative(copy, f.filename) === s.file && f.location.row === s.line &&
        !before.has(`${s.file}:${s.line}:${f.code}`) &&
        f.location.column - 1 < s.endColumn && f.end_location.column - 1 > s.column);
      if (hit) ++caught;
      else missed.push(s);
    }
    fs.writeFileSync(path.join(dir, 'typos-missed.json'), JSON.stringify(missed, null, 1));
    return { caught, seeded: seeds.length, candidates, seconds: r.seconds };
  } finally {
    fs.rmSync(copy, { recursive: true, force: true });
  }
}

const pct = (pair) => (pair && pair[1] ? `${(100 * pair[0] / pair[1]).toFixed(1)}%` : 'n/a');
const HEADER = ['project', 'py files', 'models', 'fields', 'relations', 'reverse', 'check reports', ...RULES.slice(1),
  'typed lookups', 'reports / lookup', 'typos caught', 'seconds', 'notes'];
const rate = (reports, lookups) => (lookups ? `${(100 * reports / lookups).toFixed(2)}%` : 'n/a');

function row(p, t, c, y, seconds) {
  const notes = [t.error, c.error && `check: ${c.error}`, y?.error && `typos: ${y.error}`].filter(Boolean).join('; ');
  const rules = RULES.slice(1).map((code) => (c.error ? 'n/a' : String(c.perRule[code])));
  return [p.repo, String(p.pyFiles),
    ...['models', 'fields', 'relations', 'reverse'].map((k) => (t.error ? 'n/a' : `${pct(t[k])} (${t[k]?.[0] ?? 0}/${t[k]?.[1] ?? 0})`)),
    c.error ? 'n/a' : String(c.total + (c.perRule.ORM000 ? ` (${c.perRule.ORM000} ORM000)` : '')), ...rules,
    c.typed ? String(c.typed.lookups) : 'n/a', c.typed ? rate(c.total - c.perRule.ORM000, c.typed.lookups) : 'n/a',
    !y ? 'skipped' : y.error && !y.seeded ? 'n/a' : `${y.caught ?? 0}/${y.seeded}`, seconds.toFixed(0), notes];
}

function table(rows, totals) {
  const line = (cells) => `| ${cells.map((c) => String(c).replace(/\|/g, '\\|')).join(' | ')} |`;
  return [line(HEADER), line(HEADER.map(() => '---')), ...rows.map(line), ...(totals ? [line(totals)] : [])].join('\n');
}

function main() {
  const list = projects();
  console.error(`work files: ${work}`);
  const rows = [];
  const sum = { models: [0, 0], fields: [0, 0], relations: [0, 0], reverse: [0, 0], reports: 0, caught: 0, seeded: 0, py: 0, seconds: 0, measured: 0, lookups: 0 };
  const perRule = Object.fromEntries(RULES.map((c) => [c, 0]));
  const write = (totals) => {
    const text = `${table(rows, totals)}\n`;
    if (outFile) fs.writeFileSync(outFile, `# ormsight on ${list.length} real projects\n\nbuild: ${process.env.ORMSIGHT_BUILD_DIR ?? '(default)'}; work files: ${work}\n\n${text}`);
    return text;
  };
  for (const p of list) {
    const started = Date.now();
    const dir = path.join(work, p.repo.replace('/', '+'));
    fs.mkdirSync(dir, { recursive: true });
    if (!fs.existsSync(p.dir)) {
      rows.push(row(p, { error: `not in ${corpus}` }, { error: 'not run' }, null, 0));
      write();
      continue;
    }
    process.stderr.write(`${p.repo}: truth`);
    const t = truthFigures(p, dir);
    process.stderr.write(', check');
    const c = checkFigures(p, dir);
    let y = null;
    if (seedTypos) {
      process.stderr.write(', typos');
      y = t.truthReady ? typoFigures(p, dir, c.reports ?? []) : { error: 'no migrations to seed from' };
    }
    const seconds = (Date.now() - started) / 1000;
    process.stderr.write(` (${seconds.toFixed(0)} s)\n`);
    fs.writeFileSync(path.join(dir, 'figures.json'), JSON.stringify({ truth: t, check: { ...c, reports: undefined }, typos: y, seconds }, null, 1));
    rows.push(row(p, t, c, y, seconds));
    if (!t.error) for (const k of ['models', 'fields', 'relations', 'reverse']) if (t[k]) { sum[k][0] += t[k][0]; sum[k][1] += t[k][1]; }
    if (!t.error) ++sum.measured;
    if (!c.error) {
      sum.reports += c.total;
      for (const code of RULES) perRule[code] += c.perRule[code] ?? 0;
      sum.lookups += c.typed?.lookups ?? 0;
    }
    if (y && !y.error) { sum.caught += y.caught; sum.seeded += y.seeded; }
    sum.py += p.pyFiles;
    sum.seconds += seconds;
    write();
  }
  const totals = [`total (${list.length} projects, ${sum.measured} with migration truth)`, String(sum.py),
    ...['models', 'fields', 'relations', 'reverse'].map((k) => `${pct(sum[k])} (${sum[k][0]}/${sum[k][1]})`),
    String(sum.reports), ...RULES.slice(1).map((code) => String(perRule[code])),
    String(sum.lookups), rate(sum.reports - perRule.ORM000, sum.lookups),
    `${sum.caught}/${sum.seeded} (${pct([sum.caught, sum.seeded])})`, sum.seconds.toFixed(0), perRule.ORM000 ? `${perRule.ORM000} ORM000` : ''];
  process.stdout.write(write(totals));
}

main();
