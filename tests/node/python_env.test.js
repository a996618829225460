'use strict';
// The Python environment found without --python-path: an environment inside the workspace is
// read and never run, an interpreter outside it is asked once, a virtual environment's root
// stands for its site-packages, and a python path that is not there is said, not fatal.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { makeWorkspace } = require('./helpers.js');
const { discoverPythonPaths, expandPythonPath } = require('../../lib/cli/python_env.js');

const cli = path.join(__dirname, '..', '..', 'bin', 'ormsight.js');

// An executable shell script that appends a line to `mark` when it runs, then prints `output`.
function plantInterpreter(file, mark, output = '') {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `#!/bin/sh\necho ran >> '${mark}'\n${output ? `echo '${output}'\n` : ''}`);
  fs.chmodSync(file, 0o755);
}

const runs = (mark) => (fs.existsSync(mark) ? fs.readFileSync(mark, 'utf8').split('\n').filter(Boolean).length : 0);

test('an environment inside the workspace is read without running anything in it', () => {
  const model = 'from django.db import models\nclass Item(models.Model):\n    name = models.CharField(max_length=9)\n';
  const ws = makeWorkspace({
    'shop/models.py': model,
    '.venv/lib/python3.11/site-packages/extlib/__init__.py': '',
    'base/lib/python3.11/site-packages/baselib/__init__.py': '',
  });
  const mark = path.join(os.tmpdir(), `ormsight-mark-${process.pid}-${Date.now()}`);
  const venv = path.join(ws, '.venv');
  fs.writeFileSync(path.join(venv, 'pyvenv.cfg'),
    `home = ${path.join(ws, 'base', 'bin')}\ninclude-system-site-packages = true\nversion = 3.11.2\n`);
  for (const exe of ['.venv/bin/python', '.venv/bin/python3', 'base/bin/python3.11', 'base/bin/python3']) {
    plantInterpreter(path.join(ws, exe), mark, '{"path": [], "prefixes": []}');
  }
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'ormsight-cache-'));
  const expected = [path.join(venv, 'lib/python3.11/site-packages'), path.join(ws, 'base/lib/python3.11/site-packages')];
  // The workspace's interpreters are first on PATH, and VIRTUAL_ENV names the workspace's own.
  const PATH = [path.join(venv, 'bin'), path.join(ws, 'base', 'bin')].join(path.delimiter);
  const envs = [{ PATH, XDG_CACHE_HOME: cache }, { PATH, XDG_CACHE_HOME: cache, VIRTUAL_ENV: venv }];
  for (const env of envs) {
    const found = discoverPythonPaths(ws, { env });
    assert.deepStrictEqual(found.paths, expected, JSON.stringify(env));
    assert.match(found.how, /with the system site packages/);
  }
  assert.deepStrictEqual(expandPythonPath(venv, ws, envs[0]), expected);
  // With only the workspace's interpreters on PATH and no environment, nothing of the
  // workspace is taken (at most the system's own interpreter is asked).
  fs.rmSync(path.join(venv, 'pyvenv.cfg'));
  const fallback = discoverPythonPaths(ws, { env: envs[0] });
  assert.ok(fallback.paths.every((p) => !p.startsWith(ws)), fallback.paths.join(' '));
  fs.writeFileSync(path.join(venv, 'pyvenv.cfg'), `home = ${path.join(ws, 'base', 'bin')}\ninclude-system-site-packages = true\n`);
  // Every command opens the workspace the same way: still nothing run.
  for (const command of ['summary', 'models']) {
    const r = spawnSync(process.execPath, [cli, command, ws], { encoding: 'utf8', env: { ...process.env, ...envs[1] } });
    assert.ok(r.status === 0 || r.status === 1, r.stderr);
  }
  assert.strictEqual(runs(mark), 0, 'an interpreter of the workspace was run');
});

test('an interpreter outside the workspace is asked once for its sys.path', () => {
  const ws = makeWorkspace({ 'shop/models.py': '' });
  // Its packages hold Django, so it is chosen before the system's own python3.
  const outside = makeWorkspace({ 'site/django/__init__.py': '' });
  const mark = path.join(outside, 'runs');
  const exe = path.join(outside, 'bin', 'python3');
  const answer = JSON.stringify({ path: ['', path.join(outside, 'site'), '/usr/lib/python3.11', path.join(outside, 'absent')], prefixes: ['/usr'] });
  plantInterpreter(exe, mark, answer);
  const env = { PATH: path.join(outside, 'bin'), XDG_CACHE_HOME: path.join(outside, 'cache') };
  for (let i = 0; i < 3; i++) {
    const found = discoverPythonPaths(ws, { env });
    assert.deepStrictEqual(found.paths, [path.join(outside, 'site')]);
    assert.strictEqual(found.how, `${exe} on PATH`);
  }
  assert.strictEqual(runs(mark), 1);
  // Another process reads the answer from the cache; a changed interpreter is asked again.
  const again = `require(${JSON.stringify(path.join(__dirname, '../../lib/cli/python_env.js'))})` +
    `.discoverPythonPaths(${JSON.stringify(ws)}, { env: ${JSON.stringify(env)} })`;
  spawnSync(process.execPath, ['-e', again]);
  assert.strictEqual(runs(mark), 1);
  const later = new Date(Date.now() + 5000);
  fs.utimesSync(exe, later, later);
  spawnSync(process.execPath, ['-e', again]);
  assert.strictEqual(runs(mark), 2);
});

test('the bundled example finds an installed Django by itself; --no-python-discovery does not look', () => {
  const system = '/usr/lib/python3/dist-packages';
  const hasDjango = fs.existsSync(path.join(system, 'django', '__init__.py'));
  const example = path.join(__dirname, '..', '..', 'examples');
  const run = (...args) => spawnSync(process.execPath, [cli, 'summary', example, ...args], { encoding: 'utf8', env: process.env });
  const found = run();
  assert.strictEqual(found.status, 0, found.stderr);
  if (hasDjango) {
    assert.match(found.stdout, /python environment: \S*python3? (on PATH|\(the system's\))/);
    assert.doesNotMatch(found.stdout, /installed app django\.contrib\.auth: not found/);
  }
  const off = run('--no-python-discovery');
  assert.match(off.stdout, /python environment: none found/);
  assert.match(off.stdout, /installed app django\.contrib\.auth: not found/);
});

test('a python path that is not there is one line on stderr and one under summary, in every command', () => {
  const ws = makeWorkspace({ 'shop/models.py': 'from django.db import models\nclass A(models.Model):\n    x = models.IntegerField()\n' });
  const missing = path.join(ws, 'nowhere');
  const run = (args) => spawnSync(process.execPath, [cli, ...args], { encoding: 'utf8', env: process.env });
  for (const args of [['summary', ws, '--python-path', missing], ['models', ws, '--python-path', missing],
    ['check', '--root', ws, '--python-path', missing]]) {
    const r = run(args);
    assert.ok(r.status === 0 || r.status === 1, `${args.join(' ')}: ${r.stderr}`);
    assert.match(r.stderr, new RegExp(`python path ${missing} is not a directory; it is left out`), args.join(' '));
  }
  assert.match(run(['summary', ws, '--python-path', missing]).stdout,
    /environment \(1\): [^\n]*\n {4}python path \S+nowhere is not a directory/);
  // The same entry from [tool.ormsight], read by a command other than check.
  fs.writeFileSync(path.join(ws, 'pyproject.toml'), '[tool.ormsight]\npython-paths = ["nowhere"]\n');
  const r = run(['models', ws]);
  assert.match(r.stderr, /python path \S+nowhere is not a directory/);
});

test('the language server finds the environment the same way, and pythonDiscovery: false turns it off', async () => {
  const { startClient } = require('./lsp_client.js');
  const ws = makeWorkspace({
    'shop/models.py': 'from django.db import models\nclass A(models.Model):\n    x = models.IntegerField()\n',
    '.venv/pyvenv.cfg': 'home = /nonexistent/bin\ninclude-system-site-packages = false\n',
    '.venv/lib/python3.11/site-packages/extlib/__init__.py': '',
  });
  const mark = path.join(ws, 'ran');
  plantInterpreter(path.join(ws, '.venv/bin/python'), mark);
  for (const [initializationOptions, said] of [[undefined, true], [{ pythonDiscovery: false }, false]]) {
    const client = startClient(ws, { initializationOptions });
    try {
      await client.initialize();
      await client.analysed();
      const line = client.logs.find((l) => l.includes('python environment:'));
      assert.strictEqual(Boolean(line), said, client.logs.join(' | '));
      if (said) assert.match(line, new RegExp(`virtual environment ${path.join(ws, '.venv').replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}`));
    } finally {
      await client.stop();
    }
  }
  assert.strictEqual(runs(mark), 0);
});
