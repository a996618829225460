'use strict';
// "Did you mean": the existing name closest to a wrong one, when it is close enough to be a
// slip of the keyboard rather than another name altogether.

// Edit distance counting a swap of neighbours as one edit (`titel` -> `title`), the slip
// typing makes most.
function distance(a, b) {
  const d = Array.from({ length: a.length + 1 }, (_, i) => Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
  for (let i = 1; i <= a.length; i++) {
    for (let j = 1; j <= b.length; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.length][b.length];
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

// The closest name with whether it is the only one within two edits: a fix applied without
// asking (`check --fix`) needs a slip with one reading.
function suggestion(wanted, names) {
  const name = closest(wanted, names);
  if (name === null) return null;
  const w = wanted.toLowerCase();
  const near = [...new Set(names)].filter((n) => distance(w, n.toLowerCase()) <= 2);
  const d = distance(w, name.toLowerCase());
  return { from: wanted, to: name, unique: d >= 1 && d <= 2 && near.length === 1 && near[0] === name };
}

module.exports = { closest, distance, suggestion };
