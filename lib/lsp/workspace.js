'use strict';
// The workspace behind the server: started warm from the surface cache when it is current
// (answers at once), then merged with the parsed sources in the background; the full analysis
// runs on a worker thread, first at start and again after files are saved, created or deleted,
// so that re-analysing never holds up a completion. Changes that arrive while an analysis runs
// are folded into one more run.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { CACHE_FILE, analysisKey, readCache, engineOptions } = require('../cli/workspace.js');

function defaultCacheBase() {
  return path.join(process.env.XDG_CACHE_HOME || path.join(os.homedir(), '.cache'), 'ormsight');
}

// `analysis` is { analysis: 'django' | 'declared', pythonPaths, settingsModule? }.
function createWorkspace(addon, root, analysis, { cacheDir, log, onReady }) {
  let ready = false;
  let faithful = false;
  let running = null;
  let again = false;
  let timer = null;
  let watcher = null;
  const cachePath = path.join(addon.workspaceCacheDir(path.resolve(cacheDir ?? defaultCacheBase()), root), CACHE_FILE);

  const options = engineOptions(analysis);

  function saveCache(fingerprint) {
    const surface = addon.buildSurfaceIndexJson(root, options);
    if (surface instanceof Error) {
      log(`cache not saved: ${surface.message}`);
      return;
    }
    const meta = Buffer.from(JSON.stringify({ fingerprint, schema: addon.cacheSchemaVersion(), ...analysisKey(analysis) }));
    const saved = addon.saveCacheBlob(cachePath, meta, surface);
    if (saved instanceof Error) log(`cache not saved: ${saved.message}`);
  }

  function analyse() {
    if (running) {
      again = true;
      return running;
    }
    const fingerprint = addon.snapshotPythonSources(root).fingerprint;
    running = new Promise((resolve) => {
      const worker = new Worker(path.join(__dirname, 'analyser_worker.js'), { workerData: { root, analysis } });
      worker.once('message', (m) => {
        if (m.ok) {
          faithful = m.faithful;
          ready = true;
          saveCache(fingerprint);
          log(`analysed ${root}: ${m.summary.modelCount} models from ${m.summary.parsedFileCount} files${faithful ? '' : ' (declared fields)'}`);
          onReady();
        } else {
          log(`analysis failed: ${m.message}`);
        }
      });
      worker.once('error', (e) => log(`analysis failed: ${e.message}`));
      worker.once('exit', () => resolve());
    }).then(() => {
      running = null;
      if (again) {
        again = false;
        return analyse();
      }
      return undefined;
    });
    return running;
  }

  // Warm start: the cached surface answers completions while the sources are parsed.
  async function start() {
    const snapshot = addon.snapshotPythonSources(root);
    const cached = readCache(addon, cachePath, snapshot.fingerprint, analysisKey(analysis));
    if (cached.reason) log(cached.reason);
    let warm = false;
    if (cached.payload) {
      const installed = addon.nativeInitFromSurface(root, cached.payload, options);
      if (installed instanceof Error) log(`cache not used: ${installed.message}`);
      else warm = true;
    }
    if (warm) {
      log(`started from the cached surface index of ${root}`);
      await addon.nativeEnsureAstModules(root);
    }
    await analyse();
  }

  // A change on disk: analysed again after a short quiet spell, so that a save of many
  // files (a checkout, a formatter run) costs one analysis.
  function changed() {
    clearTimeout(timer);
    timer = setTimeout(() => analyse(), 150);
  }

  // The server's own watching, for clients that do not watch files for it.
  function watch() {
    try {
      watcher = fs.watch(root, { recursive: true }, (event, name) => {
        if (name && /\.py$/.test(name)) changed();
      });
    } catch (e) {
      log(`cannot watch ${root}: ${e.message}`);
    }
  }

  function dispose() {
    clearTimeout(timer);
    watcher?.close();
  }

  return { start, changed, watch, dispose, ready: () => ready, faithful: () => faithful, idle: () => running ?? Promise.resolve() };
}

module.exports = { createWorkspace, defaultCacheBase };
