// Node peers of parse_bench, run from a scratch directory holding node_modules with
// @astral-sh/ruff-wasm-nodejs, tree-sitter and tree-sitter-python (see parse_peers.py).
// Prints "<name> <cpu seconds>" (best of the rounds) for each peer that loads.
'use strict';
const fs = require('fs');
const path = require('path');

const list = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean);
const rounds = Number(process.argv[3] || 3);
const sources = list.map((p) => fs.readFileSync(p, 'utf8'));
const req = (name) => require(path.join(process.cwd(), 'node_modules', name));

function cpuSeconds() {
  const u = process.cpuUsage();
  return (u.user + u.system) / 1e6;
}

function bench(name, parseOne) {
  let best = Infinity;
  for (let round = 0; round < rounds; round++) {
    const t0 = cpuSeconds();
    for (const s of sources) {
      try {
        parseOne(s);
      } catch (e) {
        // rejected files count like accepted ones
      }
    }
    best = Math.min(best, cpuSeconds() - t0);
  }
  console.log(`${name} ${best.toFixed(6)}`);
}

try {
  const ruff = req('@astral-sh/ruff-wasm-nodejs');
  const ws = new ruff.Workspace(ruff.Workspace.defaultSettings(), ruff.PositionEncoding.Utf8);
  // parse() returns the tree printed as text; tokens() only lexes.
  bench('ruff-wasm-parse()', (s) => ws.parse(s));
  bench('ruff-wasm-tokens()', (s) => ws.tokens(s));
} catch (e) {
  console.log(`ruff-wasm unavailable: ${e.message}`);
}

try {
  const Parser = req('tree-sitter');
  const Python = req('tree-sitter-python');
  const parser = new Parser();
  parser.setLanguage(Python);
  bench('tree-sitter-python', (s) => parser.parse(s, undefined, { bufferSize: 2 * s.length + 1 }));
} catch (e) {
  console.log(`tree-sitter unavailable: ${e.message}`);
}
