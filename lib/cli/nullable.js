'use strict';
// Whether a relation field is declared with `null=True`, read from its declaration in the
// source (the engine's listing does not say), for the diagram's optional edges. The call is
// read from the field's line until its brackets close.
const { readSource } = require('../check/source.js');

function callText(lines, line) {
  let depth = 0;
  let text = '';
  for (let l = line - 1; l < lines.length && l < line + 40; l++) {
    text += `${lines[l]}\n`;
    for (const ch of lines[l].replace(/(["'])(?:\\.|(?!\1).)*\1/g, '""').replace(/#.*/, '')) {
      if ('([{'.includes(ch)) depth++;
      else if (')]}'.includes(ch)) depth--;
    }
    if (depth <= 0 && text.includes('(')) break;
  }
  return text;
}

// The models with `nullable` set on each forward relation whose declaration says null=True.
function withNullability(models) {
  const files = new Map();
  const linesOf = (file) => {
    if (!files.has(file)) {
      try {
        files.set(file, readSource(file).split(/\r\n|\r|\n/));
      } catch {
        files.set(file, null);
      }
    }
    return files.get(file);
  };
  return models.map((m) => ({
    ...m,
    fields: m.fields.map((f) => {
      if (f.memberKind !== 'relation' || !f.line || !m.filePath) return f;
      const lines = linesOf(m.filePath);
      return lines ? { ...f, nullable: /\bnull\s*=\s*True\b/.test(callText(lines, f.line)) } : f;
    }),
  }));
}

module.exports = { withNullability };
