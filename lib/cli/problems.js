'use strict';
// What the django analysis could not resolve, grouped for `summary`: each group with its count
// and what the user can do about it, so that a long list of one cause does not hide another.
const GROUPS = [
  { title: 'settings', test: /^(settings |settings classes |INSTALLED_APPS |AUTH_USER_MODEL |no Django settings)/,
    advice: 'name the settings module with --settings MODULE or settings in [tool.ormsight]' },
  { title: 'environment', test: /^python path /,
    advice: 'give an existing site-packages or virtual environment with --python-path DIR' },
  { title: 'installed apps not found', test: /^installed app \S+: not found/,
    advice: 'install them where --python-path DIR (or the environment found) can read them' },
  { title: 'installed apps', test: /^installed app /,
    advice: 'Django would refuse these as well; fix the app configuration' },
  { title: 'library bases not found', test: /derives? from |derive from /,
    advice: 'give the environment holding that library with --python-path DIR' },
  { title: 'relations to models not registered', test: /^\d+ relations? points? at /,
    advice: 'install the app that defines the model, or list it in INSTALLED_APPS' },
  { title: 'models in no installed app', test: /is in no installed app/,
    advice: 'list their app in INSTALLED_APPS (or check that the right settings are used)' },
];
const OTHER = { title: 'other', advice: 'see each line' };
const SHOWN = 8;

/** Lines for `summary`'s "not resolved" part; empty when there is nothing to say. */
function notResolvedLines(problems) {
  if (!problems.length) return [];
  const groups = new Map();
  for (const p of problems) {
    const group = GROUPS.find((g) => g.test.test(p)) ?? OTHER;
    if (!groups.has(group)) groups.set(group, []);
    groups.get(group).push(p);
  }
  const lines = ['', `not resolved (${problems.length}; what could be read is listed above):`];
  for (const group of [...GROUPS, OTHER]) {
    const list = groups.get(group);
    if (!list) continue;
    lines.push(`  ${group.title} (${list.length}): ${group.advice}`);
    for (const p of list.slice(0, SHOWN)) lines.push(`    ${p}`);
    if (list.length > SHOWN) lines.push(`    ... and ${list.length - SHOWN} more (summary --json lists them all)`);
  }
  return lines;
}

module.exports = { notResolvedLines };
