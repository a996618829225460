'use strict';
// The engine counts columns in Unicode characters; linters print them 1-based in characters,
// and LSP and SARIF count UTF-16 code units. These convert with the line's text at hand.

// UTF-16 offset of the `column`-th character (0-based) of `line`.
function toUtf16(line, column) {
  let units = 0;
  let chars = 0;
  for (const ch of line ?? '') {
    if (chars === column) return units;
    units += ch.length;
    chars++;
  }
  return units + Math.max(0, column - chars);
}

// Character column (0-based) of the UTF-16 offset `units` of `line`.
function fromUtf16(line, units) {
  let at = 0;
  let chars = 0;
  for (const ch of line ?? '') {
    if (at >= units) return chars;
    at += ch.length;
    chars++;
  }
  return chars + Math.max(0, units - at);
}

function splitLines(text) {
  return text.split(/\r\n|\r|\n/);
}

module.exports = { toUtf16, fromUtf16, splitLines };
