'use strict';
// How every front end (the commands, the checker, the language server) settles what the django
// analysis reads besides the workspace: the settings module and the python paths, from the
// front end's own options over [tool.ormsight] of the workspace's pyproject.toml, and, when
// neither names a python path, the environment found as pyright finds it. A python path that
// is not a directory is one line on stderr and one under `summary` (the engine reports it),
// never a failure; a virtual environment's root stands for its site-packages.
const fs = require('node:fs');
const path = require('node:path');
const { readConfig, ConfigError } = require('../check/config.js');
const { UsageError } = require('./errors.js');
const { discoverPythonPaths, expandPythonPath } = require('./python_env.js');

const isDirectory = (p) => {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
};

/**
 * `given`: { settings?, pythonPaths? (absolute), discovery? (default true), analysis? } from the
 * front end; the declared analysis reads no library, so nothing is discovered for it.
 * Returns { settingsModule, pythonPaths, environment (a phrase naming where the paths came from,
 * or null), notes (lines for stderr), config (the [tool.ormsight] reading) }.
 * Throws a UsageError when pyproject.toml's [tool.ormsight] cannot be accepted.
 */
function resolveEnvironment(root, given = {}, { env = process.env } = {}) {
  let config = { file: null, pythonPaths: [] };
  try {
    // A root that is no directory is refused where the workspace is opened, with its own words.
    if (isDirectory(root)) config = readConfig(root);
  } catch (e) {
    if (e instanceof ConfigError) throw new UsageError(e.message);
    throw e;
  }
  const notes = [];
  const fromOptions = given.pythonPaths?.length ? given.pythonPaths : null;
  const named = fromOptions ?? config.pythonPaths ?? [];
  let environment = null;
  const pythonPaths = [];
  for (const p of named) {
    if (!isDirectory(p)) {
      notes.push(`python path ${p} is not a directory; it is left out`);
      pythonPaths.push(p);  // the engine says so under `summary` too
      continue;
    }
    for (const q of expandPythonPath(p, root, env)) if (!pythonPaths.includes(q)) pythonPaths.push(q);
  }
  if (named.length) {
    environment = fromOptions ? 'the python paths given' : `python-paths of ${config.file}`;
  } else if (given.discovery !== false && given.analysis !== 'declared') {
    const found = discoverPythonPaths(root, { env });
    pythonPaths.push(...found.paths);
    environment = found.how;
  }
  return { settingsModule: given.settings ?? config.settings, pythonPaths, environment, notes, config };
}

/** The analysis options of a command line run, resolved (see resolveEnvironment). */
function analysisFor(root, values, analysis, { env = process.env } = {}) {
  const resolved = resolveEnvironment(path.resolve(root), {
    settings: values.settings,
    pythonPaths: (values['python-path'] ?? []).map((p) => path.resolve(p)),
    discovery: !values['no-python-discovery'],
    analysis: analysis?.analysis,
  }, { env });
  return {
    analysis: { ...analysis, pythonPaths: resolved.pythonPaths,
      ...(resolved.settingsModule ? { settingsModule: resolved.settingsModule } : {}) },
    environment: resolved.environment,
    notes: resolved.notes,
  };
}

module.exports = { resolveEnvironment, analysisFor };
