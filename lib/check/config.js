'use strict';
// `[tool.ormsight]` in the workspace's pyproject.toml: the settings module, extra python paths
// and the rules. Keys are spelled as in Python tools (kebab-case); an unknown key or a value of
// the wrong type is an error, because a misspelt `ignore` that silently ignored nothing would
// be worse than a refusal.
const fs = require('node:fs');
const path = require('node:path');
const TOML = require('smol-toml');
const { checkSelectors } = require('./rules.js');

const KEYS = {
  settings: 'string',
  'python-paths': 'strings',
  select: 'strings',
  ignore: 'strings',
  exclude: 'strings',
};

class ConfigError extends Error {}

// A Python module path: identifiers joined by single dots.
const DOTTED = /^[A-Za-z_\u0080-\uffff][\w\u0080-\uffff]*(\.[A-Za-z_\u0080-\uffff][\w\u0080-\uffff]*)*$/;

function readConfig(root) {
  const file = path.join(root, 'pyproject.toml');
  let text;
  try {
    text = fs.readFileSync(file, 'utf8');
  } catch (e) {
    if (e.code === 'ENOENT') return { file: null, settings: undefined, pythonPaths: [], select: undefined, ignore: undefined, exclude: [] };
    throw new ConfigError(`${file}: ${e.message}`);
  }
  let data;
  try {
    data = TOML.parse(text);
  } catch (e) {
    throw new ConfigError(`${file}: ${String(e.message).split('\n')[0]}`);
  }
  const table = data?.tool?.ormsight ?? {};
  for (const [key, value] of Object.entries(table)) {
    const type = KEYS[key];
    if (!type) throw new ConfigError(`${file}: unknown key tool.ormsight.${key} (known: ${Object.keys(KEYS).join(', ')})`);
    const ok = type === 'string' ? typeof value === 'string'
      : Array.isArray(value) && value.every((v) => typeof v === 'string');
    if (!ok) throw new ConfigError(`${file}: tool.ormsight.${key} must be ${type === 'string' ? 'a string' : 'an array of strings'}`);
  }
  if (table.settings !== undefined && !DOTTED.test(table.settings)) {
    throw new ConfigError(`${file}: tool.ormsight.settings must be a dotted module name such as "mysite.settings"`);
  }
  try {
    if (table.select) checkSelectors(table.select, `${file}: tool.ormsight.select`);
    if (table.ignore) checkSelectors(table.ignore, `${file}: tool.ormsight.ignore`);
  } catch (e) {
    throw new ConfigError(e.message);
  }
  return {
    file,
    settings: table.settings,
    // Relative paths are the workspace's, wherever the tool runs from.
    pythonPaths: (table['python-paths'] ?? []).map((p) => path.resolve(root, p)),
    select: table.select,
    ignore: table.ignore,
    exclude: table.exclude ?? [],
  };
}

// The settings in force: the command line's (or the editor's) over the file's.
function mergeSettings(fileConfig, overrides = {}) {
  return {
    settings: overrides.settings ?? fileConfig.settings,
    pythonPaths: overrides.pythonPaths?.length ? overrides.pythonPaths : fileConfig.pythonPaths,
    select: overrides.select ?? fileConfig.select,
    ignore: overrides.ignore ?? fileConfig.ignore,
    // Exclusions add up: the command line's leave out more, never bring back the file's.
    exclude: [...(fileConfig.exclude ?? []), ...(overrides.exclude ?? [])],
  };
}

module.exports = { readConfig, mergeSettings, ConfigError, KEYS, DOTTED };
