'use strict';
// The text handed to the engine's context finder: the module with the bodies of the
// top-level functions and classes that do not hold the cursor emptied. What the cursor
// stands in depends on the imports and module-level names and on its own block, not on the
// bodies of the others, and the finder's cost grows with the text it reads (a 2,000-line
// module costs it milliseconds per keystroke). Lines keep their numbers and the cursor's
// block keeps its text, so every position the engine returns is a position in the buffer.

const BLOCK = /^(?:async\s+def|def|class)\s/;

// Brackets a line opens minus those it closes, outside strings and comments.
function bracketDepth(line) {
  let depth = 0;
  let quote = null;
  for (let i = 0; i < line.length; i++) {
    const ch = line[i];
    if (quote) {
      if (ch === '\\') i++;
      else if (ch === quote) quote = null;
    } else if (ch === '#') {
      break;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
    } else if ('([{'.includes(ch)) {
      depth++;
    } else if (')]}'.includes(ch)) {
      depth--;
    }
  }
  return depth;
}

// The top-level functions and classes of `lines`: { start, body, end } (0-based; the header
// runs from start to body, the block to end exclusive).
function topLevelBlocks(lines) {
  const blocks = [];
  let i = 0;
  while (i < lines.length) {
    if (!BLOCK.test(lines[i])) {
      i++;
      continue;
    }
    // The header may span lines up to its colon (`def f(\n    a,\n):`); the block runs from
    // there to the next line that starts at column 0 with something other than a comment
    // (decorators and statements alike).
    let body = i;
    for (let depth = bracketDepth(lines[i]); depth > 0 && body < lines.length - 1;) depth += bracketDepth(lines[++body]);
    let end = body + 1;
    while (end < lines.length && !/^[^\s#]/.test(lines[end])) end++;
    blocks.push({ start: i, body, end });
    i = end;
  }
  return blocks;
}

// `lines` of the buffer, `cursor` a 0-based line (-1: none); returns the text to hand over.
function focusText(lines, cursor, blocks = topLevelBlocks(lines)) {
  const out = lines.slice();
  for (const { start, body, end } of blocks) {
    if (cursor >= start && cursor < end) continue;
    // Keep the header and one `pass` so the module still parses; blank the rest.
    let first = true;
    for (let k = body + 1; k < end; k++) {
      if (first && lines[k].trim() !== '' && !lines[k].trim().startsWith('#')) {
        out[k] = `${/^\s*/.exec(lines[k])[0]}pass`;
        first = false;
      } else {
        out[k] = '';
      }
    }
  }
  return out.join('\n');
}

module.exports = { focusText, topLevelBlocks };
