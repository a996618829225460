'use strict';
// `exclude` globs, as Python linters take them: matched against the path relative to the
// workspace (`/`-separated) and against each of its parent directories, so that `migrations`,
// `*/migrations` and `**/migrations/*.py` all leave out a project's migrations. `*` and `?`
// stay within one path component, `**` spans any number of them; a pattern without `/` is
// matched against each component alone.

function globToRegExp(glob) {
  let re = '';
  for (let i = 0; i < glob.length; i++) {
    const ch = glob[i];
    if (ch === '*' && glob[i + 1] === '*') {
      i++;
      if (glob[i + 1] === '/') {
        i++;
        re += '(?:.*/)?';
      } else {
        re += '.*';
      }
    } else if (ch === '*') {
      re += '[^/]*';
    } else if (ch === '?') {
      re += '[^/]';
    } else {
      re += ch.replace(/[.+^${}()|[\]\\]/g, '\\$&');
    }
  }
  return new RegExp(`^${re}$`);
}

// A predicate on relative paths: true for a path the globs exclude.
function excluder(globs = []) {
  const patterns = globs.map((g) => g.replace(/^\.\//, '').replace(/\/+$/, '')).filter(Boolean)
    .map((g) => ({ re: globToRegExp(g), component: !g.includes('/') }));
  if (!patterns.length) return () => false;
  return (relative) => {
    const parts = relative.split(/[\\/]/);
    return patterns.some(({ re, component }) => {
      if (component) return parts.some((p) => re.test(p));
      for (let n = parts.length; n > 0; n--) if (re.test(parts.slice(0, n).join('/'))) return true;
      return false;
    });
  };
}

module.exports = { excluder, globToRegExp };
