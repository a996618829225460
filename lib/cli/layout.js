'use strict';
// Where the Django project starts. Module names are taken relative to the workspace root, so
// a root one folder above the project (a repository whose code lives in project/) names every
// module project.blog.models instead of blog.models, and the project's imports stop resolving:
// most models and relations go missing without an error. The walk's file list shows it.
const path = require('node:path');

const IGNORED = new Set(['node_modules', 'site-packages', 'dist-packages', 'venv', '.venv', 'env', '.tox']);

// Directories (relative to the root, '' for the root) that look like a Django project's top:
// where manage.py lives, or else the parent of the package holding the settings.
function projectTops(relativePaths) {
  const usable = relativePaths.filter((p) => !p.split('/').some((part) => IGNORED.has(part)));
  const manage = usable.filter((p) => path.posix.basename(p) === 'manage.py').map((p) => path.posix.dirname(p));
  if (manage.length) return manage.map((d) => (d === '.' ? '' : d));
  const settings = usable
    .filter((p) => path.posix.basename(p) === 'settings.py' || p.endsWith('/settings/__init__.py'))
    .map((p) => path.posix.dirname(p.endsWith('/__init__.py') ? path.posix.dirname(p) : p))
    .map((pkg) => path.posix.dirname(pkg));
  return settings.map((d) => (d === '.' ? '' : d));
}

/** A one-line note when the project seems to start below `root`, or null. */
function projectRootNote(root, relativePaths) {
  const tops = projectTops(relativePaths);
  if (!tops.length || tops.includes('')) return null;
  const depth = (d) => d.split('/').length;
  const shallowest = Math.min(...tops.map(depth));
  const best = [...new Set(tops.filter((d) => depth(d) === shallowest))].sort();
  const shown = best.slice(0, 3).map((d) => path.join(root, d));
  const more = best.length > 3 ? ` and ${best.length - 3} more` : '';
  return `the Django project seems to start at ${shown.join(', ')}${more}, below the workspace root; ` +
    `module names and imports differ from there (try --root ${shown[0]})`;
}

module.exports = { projectRootNote };
