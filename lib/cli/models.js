'use strict';
// The models of the installed state with their fields, read through the query exports.

function doc(buffer) {
  if (buffer === null) return null;
  if (buffer instanceof Error) throw buffer;
  return JSON.parse(buffer.toString('utf8'));
}

// Every model label known to the state, with its node and its field members.
function collectModels(addon, { app } = {}) {
  const targets = doc(addon.nativeListRelationTargets()) ?? [];
  const models = [];
  for (const t of targets) {
    if (app && t.appLabel !== app) continue;
    const members = doc(addon.nativeListOrmMemberCompletions(t.label, 'instance'))?.items ?? [];
    const fields = members
      .filter((m) => m.memberKind === 'field' || m.memberKind === 'relation' || m.memberKind === 'reverse_relation')
      .map((m) => ({
        name: m.name,
        kind: m.fieldKind,
        memberKind: m.memberKind,
        target: m.returnModelLabel,
        line: m.line,
      }));
    models.push({
      label: t.label,
      app: t.appLabel,
      module: t.module,
      filePath: t.filePath,
      line: t.line,
      fields,
    });
  }
  models.sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  return models;
}

// Labels closest to `wanted` (edit distance, case-insensitive), best first.
function closestLabels(labels, wanted, limit = 3) {
  const w = wanted.toLowerCase();
  const distance = (a, b) => {
    const row = Array.from({ length: b.length + 1 }, (_, j) => j);
    for (let i = 1; i <= a.length; i++) {
      let prev = row[0];
      row[0] = i;
      for (let j = 1; j <= b.length; j++) {
        const tmp = row[j];
        row[j] = Math.min(row[j] + 1, row[j - 1] + 1, prev + (a[i - 1] === b[j - 1] ? 0 : 1));
        prev = tmp;
      }
    }
    return row[b.length];
  };
  return labels
    .map((label) => ({ label, d: Math.min(distance(label.toLowerCase(), w), distance(label.split('.').pop().toLowerCase(), w)) }))
    .sort((a, b) => a.d - b.d || (a.label < b.label ? -1 : 1))
    .slice(0, limit)
    .map((x) => x.label);
}

module.exports = { collectModels, closestLabels, doc };
