'use strict';
// "Did you mean": the existing name closest to a wrong one, when it is close enough to be a
// slip of the keyboard rather than another name altogether.

function distance(a, b) {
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
}

function closest(wanted, names) {
  const w = wanted.toLowerCase();
  let best = null;
  let bestD = Infinity;
  for (const name of new Set(names)) {
    const d = distance(w, name.toLowerCase());
    if (d < bestD || (d === bestD && name < best)) {
      best = name;
      bestD = d;
    }
  }
  // A third of the longer name, at least one edit: `autor` -> `author`, not `x` -> `pk`.
  const limit = Math.max(1, Math.floor(Math.max(w.length, best?.length ?? 0) / 3));
  return best !== null && bestD <= limit ? best : null;
}

module.exports = { closest, distance };
