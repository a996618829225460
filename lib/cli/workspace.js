'use strict';
// Brings up the engine state for a workspace the way an editor extension does: from the
// cached surface index when its fingerprint still matches, otherwise by parsing the sources
// (and then refreshing the cache).
const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');

const { UsageError } = require('./errors.js');
const { projectRootNote } = require('./layout.js');

const CACHE_FILE = 'surface-index.bin';

function checkRoot(root) {
  let stat;
  try {
    stat = fs.statSync(root);
  } catch {
    throw new UsageError(`${root}: no such directory`);
  }
  if (!stat.isDirectory()) throw new UsageError(`${root}: not a directory`);
}

function unwrap(value, what) {
  if (value instanceof Error) throw new UsageError(`${what}: ${value.message}`);
  return value;
}

// What the django analysis read besides the workspace: the directories of installed packages.
// Their listings with each entry's modification time change when a package is installed,
// upgraded or removed, so a cache written against another environment is not served.
function environmentSignature(pythonPaths) {
  const hash = crypto.createHash('sha256');
  for (const dir of pythonPaths) {
    hash.update(`${path.resolve(dir)}\0`);
    let names = [];
    try {
      names = fs.readdirSync(dir).sort();
    } catch {
      hash.update('missing\0');
    }
    for (const name of names) {
      let mtime = 0;
      try {
        mtime = fs.statSync(path.join(dir, name)).mtimeMs;
      } catch { /* vanished meanwhile */ }
      hash.update(`${name}\0${mtime}\0`);
    }
  }
  return hash.digest('hex');
}

// The options the addon takes for `analysis` ({ analysis, pythonPaths, settingsModule? }).
function engineOptions(analysis) {
  const options = { analysis: analysis.analysis, pythonPaths: analysis.pythonPaths ?? [] };
  if (analysis.settingsModule) options.settingsModule = analysis.settingsModule;
  return options;
}

// The analysis as the cache records it: a cache of another analysis, settings module or
// environment is stale.
function analysisKey(analysis) {
  if (analysis.analysis !== 'django') return { analysis: 'declared' };
  const pythonPaths = analysis.pythonPaths ?? [];
  return { analysis: 'django', pythonPaths: pythonPaths.map((p) => path.resolve(p)),
    settingsModule: analysis.settingsModule ?? null, environment: environmentSignature(pythonPaths) };
}

// Reads the cache entry of `root`; returns the surface payload when it is current, or a
// one-line reason why it cannot be used.
function readCache(addon, cachePath, fingerprint, key) {
  const blob = addon.loadCacheBlob(cachePath);
  if (blob === null) return { reason: null };
  if (blob instanceof Error) return { reason: `cache unreadable (${blob.message}), rebuilding` };
  let meta;
  try {
    meta = JSON.parse(blob.metadata.toString('utf8'));
  } catch {
    return { reason: 'cache metadata corrupt, rebuilding' };
  }
  if (meta.schema !== addon.cacheSchemaVersion()) return { reason: 'cache from another engine version, rebuilding' };
  if (meta.fingerprint !== fingerprint) return { reason: 'cache stale (sources changed), rebuilding' };
  const { fingerprint: _f, schema: _s, ...cachedKey } = meta;
  if (JSON.stringify(cachedKey) !== JSON.stringify(key)) {
    return { reason: 'cache from another analysis or Python environment, rebuilding' };
  }
  return { payload: blob.payload };
}

/**
 * Installs the state for `root`. Returns { summary, timings, from, notes, settle, snapshot }:
 * `from` is "cache" or "sources"; `settle` is a promise that ends the background load.
 * A state restored from the cache answers every model question; the module facts (export
 * origins) come with the sources, which `loadSources` parses and merges in the background.
 * A one-shot command that does not need them leaves it off: the pending load would keep the
 * process alive until it ended, and a warm run would cost as much as a cold one.
 * A workspace without Python files is refused: nothing could be answered from it.
 */
function openWorkspace(addon, root, { cacheDir, progress, analysis = { analysis: 'django', pythonPaths: [] },
  loadSources = true } = {}) {
  checkRoot(root);
  const options = engineOptions(analysis);
  const show = (text) => progress?.show(text);
  const timings = {};
  const notes = [];
  const t0 = process.hrtime.bigint();
  const ms = (since) => Number(process.hrtime.bigint() - since) / 1e6;

  show(`scanning ${root}`);
  const snapStart = process.hrtime.bigint();
  const snapshot = addon.snapshotPythonSources(root);
  timings.snapshot = ms(snapStart);
  const files = snapshot.entries.length;
  if (files === 0) {
    progress?.clear();
    throw new UsageError(`${root}: no Python files here (give the Django project's directory with --root)`);
  }
  // The django analysis imports from the project's own directories (manage.py's, src/, the
  // declared package directory), wherever the workspace starts; only the declared analysis
  // names modules from the workspace root.
  const note = analysis.analysis === 'declared' ? projectRootNote(root, snapshot.entries.map((e) => e.relativePath)) : null;
  if (note) notes.push(note);

  if (cacheDir) {
    const dir = addon.workspaceCacheDir(path.resolve(cacheDir), path.resolve(root));
    const cachePath = path.join(dir, CACHE_FILE);
    show('reading the cache');
    const key = analysisKey(analysis);
    const cached = readCache(addon, cachePath, snapshot.fingerprint, key);
    if (cached.payload) {
      const restoreStart = process.hrtime.bigint();
      const summary = addon.nativeInitFromSurface(root, cached.payload, options);
      if (!(summary instanceof Error)) {
        timings.restore = ms(restoreStart);
        timings.total = ms(t0);
        if (!loadSources) return { summary, timings, from: 'cache', notes, settle: Promise.resolve(false), snapshot };
        show(`parsing ${files} Python files in the background`);
        const settle = addon.nativeEnsureAstModules(root);
        return { summary, timings, from: 'cache', notes, settle, snapshot };
      }
      notes.push(`cache corrupt (${summary.message}), rebuilding`);
    } else if (cached.reason) {
      notes.push(cached.reason);
    }
    show(`parsing ${files} Python files`);
    const initStart = process.hrtime.bigint();
    const summary = unwrap(addon.nativeInit(root, true, options), 'analysis failed');
    timings.analyse = ms(initStart);
    show('writing the cache');
    const writeStart = process.hrtime.bigint();
    const surface = unwrap(addon.buildSurfaceIndexJson(root, options), 'surface index failed');
    const meta = Buffer.from(JSON.stringify({ fingerprint: snapshot.fingerprint, schema: addon.cacheSchemaVersion(), ...key }));
    const saved = addon.saveCacheBlob(cachePath, meta, surface);
    if (saved instanceof Error) notes.push(`cache not saved: ${saved.message}`);
    timings.cacheWrite = ms(writeStart);
    timings.total = ms(t0);
    return { summary, timings, from: 'sources', notes, settle: Promise.resolve(false), snapshot };
  }

  show(`parsing ${files} Python files`);
  const initStart = process.hrtime.bigint();
  const summary = unwrap(addon.nativeInit(root, true, options), 'analysis failed');
  timings.analyse = ms(initStart);
  timings.total = ms(t0);
  return { summary, timings, from: 'sources', notes, settle: Promise.resolve(false), snapshot };
}

module.exports = { openWorkspace, UsageError, CACHE_FILE, analysisKey, readCache, engineOptions };
