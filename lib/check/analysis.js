'use strict';
// Installs the analysis `check` and `lsp` judge on. Diagnostics need the Django-faithful
// analysis (the declared-fields one would flag valid code such as `pk` or lookups Django
// registers at run time); with `--analysis declared` the judge is held to what that analysis
// can be sure of (`faithful` false).

const { engineOptions } = require('../cli/workspace.js');

function unwrap(value) {
  if (value instanceof Error) throw value;
  return value;
}

function initAnalysis(addon, root, { analysis = 'django', pythonPaths = [], settingsModule } = {}) {
  const summary = unwrap(addon.nativeInit(root, true, engineOptions({ analysis, pythonPaths, settingsModule })));
  return { summary, faithful: addon.nativeStateInfo().analysis === 'django' };
}

function hasCallSites(addon) {
  return typeof addon.nativeOrmCallSites === 'function' && typeof addon.nativeOrmContextAt === 'function';
}

module.exports = { initAnalysis, hasCallSites };
