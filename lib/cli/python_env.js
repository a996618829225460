'use strict';
// The Python environment whose installed packages the django analysis reads, found as pyright
// finds it: the active virtual environment (VIRTUAL_ENV), else a `.venv` or `venv` in the
// workspace, else the `python3` or `python` on PATH (the first one whose packages hold Django,
// since the project is a Django project; the system's python3 is the last one tried). An environment inside the workspace is read
// without executing anything (its pyvenv.cfg and lib/python3.*/site-packages, and the base
// installation that pyvenv.cfg names); only an interpreter outside the workspace is asked for
// its sys.path: once per interpreter (cached by its path and modification time), without a
// shell, with a time limit.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ASK_TIMEOUT_MS = 5000;
// Prints what the analysis needs of sys.path: the entries, and the prefixes to tell the
// standard library (not a library root) from installed packages.
const ASK_SCRIPT = 'import json, sys; print(json.dumps({"path": sys.path, "prefixes": sorted({sys.prefix, sys.base_prefix})}))';

const memory = new Map();

const isDirectory = (p) => {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
};

const isFile = (p) => {
  try {
    return fs.statSync(p).isFile();
  } catch {
    return false;
  }
};

const realOf = (p) => {
  try {
    return fs.realpathSync(p);
  } catch {
    return p;
  }
};

// True when `p` is `dir` or below it (both absolute).
function isInside(p, dir) {
  const rel = path.relative(dir, p);
  return rel === '' || (!rel.startsWith('..') && !path.isAbsolute(rel));
}

// `key = value` lines of a pyvenv.cfg.
function readPyvenvCfg(venv) {
  let text;
  try {
    text = fs.readFileSync(path.join(venv, 'pyvenv.cfg'), 'utf8');
  } catch {
    return null;
  }
  const out = {};
  for (const line of text.split(/\r?\n/)) {
    const m = /^\s*([A-Za-z_.-]+)\s*=\s*(.*?)\s*$/.exec(line);
    if (m) out[m[1].toLowerCase()] = m[2];
  }
  return out;
}

function isVirtualEnv(dir) {
  return isFile(path.join(dir, 'pyvenv.cfg'));
}

// lib/python3.*/site-packages (and Windows' Lib/site-packages) of an environment or prefix.
function sitePackagesOf(prefix) {
  const out = [];
  for (const lib of ['lib', 'lib64', 'Lib']) {
    let names = [];
    try {
      names = fs.readdirSync(path.join(prefix, lib)).sort();
    } catch {
      continue;
    }
    if (lib === 'Lib' && isDirectory(path.join(prefix, lib, 'site-packages'))) out.push(path.join(prefix, lib, 'site-packages'));
    for (const name of names) {
      if (!/^python3(\.\d+)?$/.test(name)) continue;
      for (const site of ['site-packages', 'dist-packages']) {
        const dir = path.join(prefix, lib, name, site);
        if (isDirectory(dir) && !out.includes(dir)) out.push(dir);
      }
    }
  }
  return out;
}

// The installed-package directories of a base installation read without running it: its
// prefix's site-packages, and Debian's dist-packages beside them.
function staticBaseSite(prefix, version) {
  const out = sitePackagesOf(prefix);
  const minor = /^(\d+\.\d+)/.exec(version ?? '')?.[1];
  const debian = [path.join(prefix, 'lib', 'python3', 'dist-packages'),
    ...(minor ? [path.join(prefix, 'local', 'lib', `python${minor}`, 'dist-packages')] : [])];
  for (const dir of debian) if (isDirectory(dir) && !out.includes(dir)) out.push(dir);
  return out;
}

// The user's cache of interpreters' sys.path, so that a command line run does not start an
// interpreter each time either.
function cacheFile(env) {
  const base = env.XDG_CACHE_HOME || (os.homedir() ? path.join(os.homedir(), '.cache') : null);
  return base ? path.join(base, 'ormsight', 'interpreters.json') : null;
}

function readDiskCache(file) {
  try {
    return JSON.parse(fs.readFileSync(file, 'utf8')) ?? {};
  } catch {
    return {};
  }
}

/**
 * The library directories on the sys.path of the interpreter `exe`, asked once per interpreter
 * (path and modification time): its site-packages and the directories .pth files add, not the
 * standard library. Null when it cannot be asked. Never called for an interpreter inside a
 * workspace.
 */
function askInterpreter(exe, { env = process.env, workspace = null } = {}) {
  let real;
  let mtime;
  try {
    real = fs.realpathSync(exe);
    mtime = fs.statSync(real).mtimeMs;
  } catch {
    return null;
  }
  // A link from outside into the workspace is still the workspace's code.
  if (workspace && isInside(real, realOf(workspace))) return null;
  const key = `${real}\0${mtime}`;
  if (memory.has(key)) return memory.get(key);
  const file = cacheFile(env);
  const disk = file ? readDiskCache(file) : {};
  if (Array.isArray(disk[key])) {
    memory.set(key, disk[key]);
    return disk[key];
  }
  let answer = null;
  try {
    const text = execFileSync(exe, ['-c', ASK_SCRIPT], {
      cwd: os.tmpdir(), timeout: ASK_TIMEOUT_MS, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'], shell: false,
      env: { ...env, PYTHONSTARTUP: '' },
    });
    const { path: entries, prefixes } = JSON.parse(text.trim().split('\n').pop());
    const stdlib = prefixes.map((p) => path.join(p, 'lib'));
    answer = entries.filter((p) => typeof p === 'string' && path.isAbsolute(p) && isDirectory(p))
      .filter((p) => /[\\/](site|dist)-packages$/.test(p) || !stdlib.some((lib) => isInside(p, lib)));
  } catch {
    answer = null;
  }
  memory.set(key, answer);
  if (file && answer) {
    try {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, JSON.stringify({ ...disk, [key]: answer }));
    } catch { /* an unwritable cache costs one run of the interpreter next time */ }
  }
  return answer;
}

// The interpreter of a base installation that a pyvenv.cfg `home` names.
function baseInterpreter(home, version) {
  const minor = /^(\d+\.\d+)/.exec(version ?? '')?.[1];
  const names = [...(minor ? [`python${minor}`] : []), 'python3', 'python', 'python.exe'];
  for (const name of names) {
    const exe = path.join(home, name);
    if (isFile(exe)) return exe;
  }
  return null;
}

/**
 * What a virtual environment gives: its site-packages, then, when pyvenv.cfg includes the system
 * site packages, the base installation's (asked of the base interpreter when it lies outside
 * `workspace`, else read from its prefix). Returns { paths, how }.
 */
function virtualEnvPaths(venv, workspace, env = process.env) {
  const cfg = readPyvenvCfg(venv) ?? {};
  const paths = sitePackagesOf(venv);
  let how = `virtual environment ${venv}`;
  if (/^true$/i.test(cfg['include-system-site-packages'] ?? '') && cfg.home) {
    const home = path.resolve(venv, cfg.home);
    const exe = baseInterpreter(home, cfg.version ?? cfg.version_info);
    const outside = !workspace || !isInside(home, workspace);
    const asked = exe && outside ? askInterpreter(exe, { env, workspace }) : null;
    const base = asked ?? staticBaseSite(path.dirname(home), cfg.version ?? cfg.version_info);
    for (const p of base) if (!paths.includes(p) && !isInside(p, venv)) paths.push(p);
    how += ' with the system site packages';
  }
  return { paths, how };
}

// The python3 and python executables on PATH outside `workspace`, found without a shell, in
// PATH order (each file once), then the system's own python3 when PATH does not name it.
function interpretersOnPath(workspace, env = process.env) {
  const dirs = (env.PATH ?? '').split(path.delimiter).filter(Boolean);
  const out = [];
  const seen = new Set();
  const consider = (exe, where) => {
    if (workspace && isInside(exe, workspace)) return;
    try {
      fs.accessSync(exe, fs.constants.X_OK);
      if (!isFile(exe)) return;
      const real = fs.realpathSync(exe);
      if (seen.has(real)) return;
      seen.add(real);
      out.push({ exe, where });
    } catch { /* not here */ }
  };
  for (const name of ['python3', 'python']) for (const dir of dirs) consider(path.resolve(dir, name), 'on PATH');
  for (const exe of ['/usr/bin/python3', '/usr/local/bin/python3']) consider(exe, '(the system\'s)');
  return out;
}

const holdsDjango = (paths) => paths.some((p) => isFile(path.join(p, 'django', '__init__.py')));

/**
 * The python paths found for `workspace` when none was given: { paths, how } (how: a phrase
 * for the user), or { paths: [], how: null } when nothing was found.
 */
function discoverPythonPaths(workspace, { env = process.env } = {}) {
  const root = path.resolve(workspace);
  if (env.VIRTUAL_ENV && isVirtualEnv(env.VIRTUAL_ENV)) {
    const venv = path.resolve(env.VIRTUAL_ENV);
    const found = virtualEnvPaths(venv, root, env);
    if (found.paths.length) return { paths: found.paths, how: `${found.how} (VIRTUAL_ENV)` };
  }
  for (const name of ['.venv', 'venv']) {
    const venv = path.join(root, name);
    if (isVirtualEnv(venv)) return virtualEnvPaths(venv, root, env);
  }
  // The first interpreter whose packages hold Django (a project's tools run with that one),
  // else the first one that answers.
  let first = null;
  for (const { exe, where } of interpretersOnPath(root, env)) {
    const asked = askInterpreter(exe, { env, workspace: root });
    if (!asked?.length) continue;
    const found = { paths: asked, how: `${exe} ${where}` };
    if (holdsDjango(asked)) return found;
    first ??= found;
  }
  return first ?? { paths: [], how: null };
}

/** A python path as given: a virtual environment's root stands for its site-packages. */
function expandPythonPath(p, workspace, env = process.env) {
  if (isDirectory(p) && isVirtualEnv(p)) {
    const { paths } = virtualEnvPaths(p, workspace, env);
    if (paths.length) return paths;
  }
  return [p];
}

module.exports = { discoverPythonPaths, expandPythonPath, askInterpreter, virtualEnvPaths, isInside };
