#!/usr/bin/env node
// Reliability runs: the whole C++ suite and the addon tests under AddressSanitizer and
// UndefinedBehaviorSanitizer, the concurrency tests under ThreadSanitizer, and short libFuzzer
// runs over the committed corpora. Each run must be clean; the first failure ends the script
// with a non-zero status.
//
// Usage: node scripts/sanitize.js [asan] [tsan] [fuzz]   (default: all three)
// Environment: ORMSIGHT_FUZZ_SECONDS (per target, default 25), ORMSIGHT_SANITIZE_JOBS (default 2),
// ORMSIGHT_SANITIZE_CONFORMANCE=1 to include the CPython conformance test in the ASan run.
'use strict';
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const root = path.resolve(__dirname, '..');
const jobs = process.env.ORMSIGHT_SANITIZE_JOBS || '2';
const fuzzSeconds = Number(process.env.ORMSIGHT_FUZZ_SECONDS || 25);

function fail(message) {
  console.error(`ormsight sanitize: ${message}`);
  process.exit(1);
}

function run(cmd, args, { env = {}, cwd = root, capture = false } = {}) {
  const r = spawnSync(cmd, args, {
    cwd,
    env: { ...process.env, ...env },
    stdio: capture ? ['ignore', 'pipe', 'pipe'] : 'inherit',
    encoding: capture ? 'utf8' : undefined,
    maxBuffer: 64 << 20,
  });
  if (r.error) fail(`cannot run ${cmd}: ${r.error.message}`);
  return r;
}

function mustRun(cmd, args, opts) {
  const r = run(cmd, args, opts);
  if (r.status !== 0) {
    if (opts && opts.capture) process.stderr.write(`${r.stdout}${r.stderr}`);
    fail(`${cmd} ${args.join(' ')} failed (${r.signal || `status ${r.status}`})`);
  }
  return r;
}

function toolPath(compiler, file) {
  const r = mustRun(compiler, [`-print-file-name=${file}`], { capture: true });
  const p = r.stdout.trim();
  if (!path.isAbsolute(p) || !fs.existsSync(p)) fail(`${compiler} has no ${file}`);
  return p;
}

// Configures `dir` (the compiler only when the directory is new: changing it later would make
// CMake throw the cache away) and builds `targets` (all when empty).
function build(dir, compilers, defines, targets) {
  const buildDir = path.join(root, dir);
  const fresh = !fs.existsSync(path.join(buildDir, 'CMakeCache.txt'));
  mustRun('cmake', ['-S', root, '-B', buildDir, '-G', 'Ninja', '-DCMAKE_BUILD_TYPE=RelWithDebInfo',
    ...(fresh ? [`-DCMAKE_CXX_COMPILER=${compilers[0]}`, `-DCMAKE_C_COMPILER=${compilers[1]}`] : []),
    // -O1 keeps stack traces readable and the instrumented code quick enough to test.
    '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1', '-DORMSIGHT_BENCH=OFF',
    // Warnings are policed by the release build; instrumented code draws false positives
    // (maybe-uninitialized inside libstdc++ under GCC's sanitizers, clang's own set).
    '-DORMSIGHT_WERROR=OFF', ...defines], { capture: true });
  mustRun('ninja', ['-C', buildDir, `-j${jobs}`, ...targets]);
  return buildDir;
}

const stopwatch = () => {
  const t0 = Date.now();
  return () => `${((Date.now() - t0) / 1000).toFixed(0)} s`;
};

// ---- AddressSanitizer + UndefinedBehaviorSanitizer ---------------------------------------

const SANITIZER_ENV = {
  UBSAN_OPTIONS: 'print_stacktrace=1:halt_on_error=1',
  // No LD_PRELOAD for the C++ tests: they link the runtime themselves.
  ASAN_OPTIONS: 'detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1',
};

function asan() {
  const elapsed = stopwatch();
  console.log('== ASan+UBSan build (g++) ==');
  const dir = build('build-asan', ['g++', 'gcc'], ['-DORMSIGHT_SANITIZE=address,undefined'], []);
  console.log(`== ASan+UBSan: C++ tests (built in ${elapsed()}) ==`);
  const ctestArgs = ['--test-dir', dir, '--output-on-failure', '-j', jobs];
  // The conformance test parses the standard library and Django and compares every tree with
  // CPython's: minutes under the sanitizers for code the unit and fuzz tests already cover.
  if (!process.env.ORMSIGHT_SANITIZE_CONFORMANCE) ctestArgs.push('-E', '^conformance_');
  mustRun('ctest', ctestArgs, { env: SANITIZER_ENV });

  console.log(`== ASan+UBSan: addon tests in Node.js (${elapsed()}) ==`);
  // Node.js itself is not instrumented: the runtime is preloaded so that it is in place before
  // the addon loads, and leak checking is off because Node.js frees little at exit.
  mustRun(process.execPath, ['--test', '--test-concurrency=1', 'tests/node/'], {
    env: {
      ORMSIGHT_BUILD_DIR: dir,
      LD_PRELOAD: toolPath('g++', 'libasan.so'),
      UBSAN_OPTIONS: SANITIZER_ENV.UBSAN_OPTIONS,
      ASAN_OPTIONS: 'detect_leaks=0:abort_on_error=1',
    },
  });
  console.log(`== ASan+UBSan: clean (${elapsed()}) ==`);
}

// ---- ThreadSanitizer ----------------------------------------------------------------------

function tsan() {
  const elapsed = stopwatch();
  console.log('== TSan build (g++) ==');
  // The stages whose tests run threads: the task pool, the state lifecycle and the state
  // stress test with the lookup caches and the on-demand loader.
  const binaries = ['test_support', 'test_engine', 'test_features'];
  const dir = build('build-tsan', ['g++', 'gcc'], ['-DORMSIGHT_SANITIZE=thread', '-DORMSIGHT_ADDON=OFF'], binaries);
  console.log(`== TSan: concurrency tests (built in ${elapsed()}) ==`);
  for (const b of binaries) {
    mustRun(path.join(dir, b), [], {
      cwd: dir,
      env: {
        TSAN_OPTIONS: 'halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0',
        // Death tests re-execute the binary instead of forking a process that has threads.
        GTEST_DEATH_TEST_STYLE: 'threadsafe',
        ORMSIGHT_SOURCE_DIR: root,
        ORMSIGHT_STRESS_SECONDS: process.env.ORMSIGHT_STRESS_SECONDS || '6',
      },
    });
  }
  console.log(`== TSan: clean (${elapsed()}) ==`);
}

// ---- libFuzzer -----------------------------------------------------------------------------

function fuzz() {
  const elapsed = stopwatch();
  console.log('== fuzz targets (clang, ASan+UBSan, libFuzzer) ==');
  const targets = fs.readdirSync(path.join(root, 'fuzz')).filter((f) => f.endsWith('_fuzz.cc')).map((f) => f.slice(0, -3)).sort();
  const dir = build('build-fuzz', ['clang++', 'clang'], ['-DORMSIGHT_SANITIZE=address,undefined', '-DORMSIGHT_FUZZ=ON', '-DORMSIGHT_TESTS=OFF', '-DORMSIGHT_ADDON=OFF'], targets);
  console.log(`== fuzz: ${fuzzSeconds} s per target (built in ${elapsed()}) ==`);
  const artifacts = path.join(dir, 'fuzz-artifacts');
  fs.mkdirSync(artifacts, { recursive: true });
  const summary = [];
  for (const target of targets) {
    const name = target.replace(/_fuzz$/, '');
    const seeds = path.join(root, 'fuzz', 'corpus', name);
    // New inputs go to a scratch directory; the committed corpus stays as it is.
    const scratch = fs.mkdtempSync(path.join(os.tmpdir(), `ormsight-${name}-corpus-`));
    const args = [`-max_total_time=${fuzzSeconds}`, '-timeout=10', '-rss_limit_mb=2048', '-max_len=8192',
      '-print_final_stats=1', `-artifact_prefix=${artifacts}/${name}-`];
    const dict = path.join(root, 'fuzz', `${name}.dict`);
    if (fs.existsSync(dict)) args.push(`-dict=${dict}`);
    args.push(scratch);
    if (fs.existsSync(seeds)) args.push(seeds);
    const r = run(path.join(dir, target), args, {
      capture: true,
      env: { ASAN_OPTIONS: 'detect_leaks=1:abort_on_error=1', UBSAN_OPTIONS: SANITIZER_ENV.UBSAN_OPTIONS },
    });
    fs.rmSync(scratch, { recursive: true, force: true });
    const log = `${r.stdout}${r.stderr}`;
    if (r.status !== 0) {
      process.stderr.write(log.split('\n').slice(-80).join('\n'));
      fail(`${target} found a failure (artifacts in ${artifacts})`);
    }
    const stat = (key) => (log.match(new RegExp(`stat::${key}:\\s*(\\d+)`)) || [])[1];
    const cov = [...log.matchAll(/cov: (\d+) ft: (\d+)/g)].pop();
    summary.push(`${target}: ${stat('number_of_executed_units')} runs in ${fuzzSeconds} s` +
      (cov ? `, cov ${cov[1]} ft ${cov[2]}` : '') + `, corpus ${stat('new_units_added') || 0} new units`);
  }
  for (const line of summary) console.log(`   ${line}`);
  console.log(`== fuzz: clean (${elapsed()}) ==`);
}

const steps = { asan, tsan, fuzz };
const wanted = process.argv.slice(2);
for (const w of wanted) if (!steps[w]) fail(`unknown step ${w} (asan, tsan, fuzz)`);
const total = stopwatch();
for (const name of wanted.length ? wanted : Object.keys(steps)) steps[name]();
console.log(`ormsight sanitize: all clean in ${total()}`);
