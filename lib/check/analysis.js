'use strict';
// Installs the analysis `check` and `lsp` judge on. Diagnostics need the Django-faithful
// analysis (the declared-fields one would flag valid code such as `pk` or lookups Django
// registers at run time), so it is asked for first; an addon that does not know the options
// argument throws a TypeError, and then the declared-fields analysis is used with the
// judge held to what it can be sure of (`faithful` false).

function unwrap(value) {
  if (value instanceof Error) throw value;
  return value;
}

function initAnalysis(addon, root, { pythonPaths = [], settings } = {}) {
  const options = { analysis: 'django', pythonPaths };
  if (settings) options.settingsModule = settings;
  let summary;
  try {
    summary = unwrap(addon.nativeInit(root, true, options));
  } catch (e) {
    if (!(e instanceof TypeError)) throw e;
    summary = unwrap(addon.nativeInit(root, true));
  }
  return { summary, faithful: summary?.analysis === 'django' };
}

function hasCallSites(addon) {
  return typeof addon.nativeOrmCallSites === 'function' && typeof addon.nativeOrmContextAt === 'function';
}

module.exports = { initAnalysis, hasCallSites };
