'use strict';
// Runs the workspace's full analysis off the server's thread: the engine's state is shared by
// every thread of the process, so the server keeps answering from the installed state while
// this one builds the next, which then replaces it.
const { parentPort, workerData } = require('node:worker_threads');
const { initAnalysis } = require('../check/analysis.js');

try {
  const addon = require('../../index.js');
  const { summary, faithful } = initAnalysis(addon, workerData.root, workerData.analysis);
  parentPort.postMessage({ ok: true, faithful, summary: { modelCount: summary.modelCount, parsedFileCount: summary.parsedFileCount } });
} catch (e) {
  parentPort.postMessage({ ok: false, message: String(e.message) });
}
