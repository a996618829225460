'use strict';
// `# noqa` comments, as flake8 and ruff read them: a bare `# noqa` silences every finding on
// its line, `# noqa: ORM001, ORM005` only those codes (a prefix such as `ORM` counts too).

const NOQA = /#\s*noqa(?::\s?(?<codes>[A-Z]+[0-9]*(?:[,\s]+[A-Z]+[0-9]*)*))?/i;

// The comment of a line: the text from the first `#` that is not inside a string literal.
// Strings opened on an earlier line (triple quotes) are not tracked; a `#` inside one that
// looks like a noqa comment is rare enough to accept.
function commentOf(line) {
  let quote = null;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quote) {
      if (ch === '\\') i++;
      else if (line.startsWith(quote, i)) {
        i += quote.length - 1;
        quote = null;
      }
    } else if (ch === '#') {
      return line.slice(i);
    } else if (ch === '"' || ch === "'") {
      quote = line.startsWith(ch.repeat(3), i) ? ch.repeat(3) : ch;
      i += quote.length - 1;
    }
  }
  return null;
}

// null when the line has no noqa comment, 'all' for a bare one, else the list of codes.
function noqaOf(line) {
  const comment = commentOf(line);
  if (comment === null) return null;
  const m = NOQA.exec(comment);
  if (!m) return null;
  if (!m.groups.codes) return 'all';
  return m.groups.codes.split(/[,\s]+/).filter(Boolean).map((c) => c.toUpperCase());
}

// Drops the findings (with 1-based `line`) that a noqa comment on their line silences.
function applyNoqa(findings, lines) {
  return findings.filter((f) => {
    const codes = noqaOf(lines[f.line - 1] ?? '');
    if (codes === null) return true;
    if (codes === 'all') return false;
    return !codes.some((c) => f.code.startsWith(c));
  });
}

module.exports = { noqaOf, applyNoqa };
