'use strict';
// The published package as a user gets it: build the prebuilt addon, pack, install the tarball
// into a scratch project whose PATH holds no compiler or build tool, then use the library and
// the command line from there. Only the npm registry (or npm's cache) is used, for the
// package's dependencies.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { fixtures } = require('./helpers.js');

const repo = path.join(__dirname, '..', '..');
const FIXTURE = path.join(fixtures, 'lookup_paths');

// Environment without the variables `npm test` sets for its own run (they would point the
// scratch npm at this repository), and with a PATH of node, npm, npx and sh only.
function scratchEnv(binDir) {
  const env = Object.fromEntries(Object.entries(process.env).filter(([k]) => !/^npm_/i.test(k) && k !== 'ORMSIGHT_BUILD_DIR'));
  return { ...env, PATH: binDir, npm_config_audit: 'false', npm_config_fund: 'false', npm_config_update_notifier: 'false' };
}

function linkTools(binDir) {
  fs.mkdirSync(binDir, { recursive: true });
  const which = (name) => spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).stdout.trim();
  for (const tool of ['npm', 'npx', 'sh']) fs.symlinkSync(which(tool), path.join(binDir, tool));
  fs.symlinkSync(process.execPath, path.join(binDir, 'node'));
}

function run(cmd, args, opts) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', ...opts });
  if (r.error) throw r.error;
  return r;
}

// Under the sanitizer run (runtime preloaded into every process) this would rebuild and
// install an uninstrumented addon: nothing for the sanitizers to check, minutes spent.
const underSanitizer = /\blib[at]san\b/.test(process.env.LD_PRELOAD ?? '');

test('the packed package installs and runs without a compiler', {
  timeout: 30 * 60 * 1000,
  skip: underSanitizer && 'packaging is checked by the plain test suite',
}, () => {
  const built = run(process.execPath, [path.join(repo, 'scripts', 'prebuild.js'), '--quiet'], { cwd: repo });
  assert.strictEqual(built.status, 0, built.stdout + built.stderr);

  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-pack-'));
  const packed = run('npm', ['pack', '--json', '--pack-destination', work], { cwd: repo });
  assert.strictEqual(packed.status, 0, packed.stderr);
  const [info] = JSON.parse(packed.stdout);
  const files = info.files.map((f) => f.path);
  assert.ok(files.includes('prebuilds/linux-x64/ormsight.napi.glibc.node'), files.join('\n'));
  for (const needed of ['index.js', 'index.d.ts', 'bin/ormsight.js', 'CMakeLists.txt', 'scripts/install.js', 'src/addon/napi_glue.cc']) {
    assert.ok(files.includes(needed), needed);
  }
  const shipped = files.filter((f) => /^(tests|fuzz|bench|build|examples|node_modules|\.ci)\//.test(f) || /corpus|fixture/.test(f));
  assert.deepStrictEqual(shipped, []);

  // The scratch project: PATH without cc, c++, g++, clang++, cmake, make or ninja.
  const binDir = path.join(work, 'bin');
  linkTools(binDir);
  const env = scratchEnv(binDir);
  const tools = run('sh', ['-c', 'for t in cc c++ g++ gcc clang clang++ cmake make ninja; do command -v $t; done; true'], { env });
  assert.strictEqual(tools.stdout, '', `build tools on the scratch PATH: ${tools.stdout}`);
  const project = path.join(work, 'project');
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), '{"name":"scratch","version":"1.0.0","private":true}\n');
  const installed = run('npm', ['install', '--prefer-offline', path.join(work, info.filename)], { cwd: project, env });
  assert.strictEqual(installed.status, 0, installed.stdout + installed.stderr);
  const pkg = path.join(project, 'node_modules', 'ormsight');
  assert.ok(!fs.existsSync(path.join(pkg, 'build')), 'the install built from source instead of using the prebuilt addon');

  const script = `
    const o = require('ormsight');
    const init = o.nativeInit(${JSON.stringify(FIXTURE)});
    const r = JSON.parse(o.nativeResolveLookupPath('library.Book', 'author__name__icontains', 'filter').toString());
    console.log(JSON.stringify({ hello: o.hello('pack'), models: init.modelCount, resolved: r.resolved, target: r.target.modelLabel }));`;
  const used = run('node', ['-e', script], { cwd: project, env });
  assert.strictEqual(used.status, 0, used.stderr);
  const result = JSON.parse(used.stdout);
  assert.strictEqual(result.hello, 'hello, pack');
  assert.ok(result.models > 0);
  assert.strictEqual(result.resolved, true);
  assert.strictEqual(result.target, 'library.Author');

  const cli = run('npx', ['ormsight', 'summary', FIXTURE], { cwd: project, env });
  assert.strictEqual(cli.status, 0, cli.stderr);
  assert.match(cli.stdout, /^ormsight: .*lookup_paths$/m);
  assert.match(cli.stdout, /library\.Book: \d+ fields; relations author -> library\.Author/);
  fs.rmSync(work, { recursive: true, force: true });
});
