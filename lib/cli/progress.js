'use strict';
// One updating status line on stderr while long work runs (walking, parsing, writing the
// cache), shown only when stderr is a terminal: redirected output stays free of it.

const CLEAR = '\r\x1b[K';

function createProgress(stream = process.stderr) {
  const live = Boolean(stream.isTTY);
  let shown = false;
  const columns = () => Math.max(20, (stream.columns || 80) - 1);
  return {
    show(text) {
      if (!live) return;
      stream.write(`${CLEAR}${`ormsight: ${text}`.slice(0, columns())}`);
      shown = true;
    },
    // Removes the line, so that what follows starts on a clean line.
    clear() {
      if (!live || !shown) return;
      stream.write(CLEAR);
      shown = false;
    },
  };
}

module.exports = { createProgress };
