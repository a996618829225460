'use strict';
// The model graph as an entity-relation diagram: Mermaid, Graphviz DOT, or SVG through `dot`.
const { spawnSync } = require('node:child_process');

const mermaidId = (label) => label.replace(/[^A-Za-z0-9_]/g, '_');
const dotQuote = (text) => `"${String(text).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

function toMermaid(models) {
  const lines = ['erDiagram'];
  for (const m of models) {
    lines.push(`  ${mermaidId(m.label)}["${m.label}"] {`);
    for (const f of m.fields) {
      if (f.memberKind === 'reverse_relation') continue;
      lines.push(`    ${(f.kind || 'Field').replace(/[^A-Za-z0-9_]/g, '_')} ${f.name.replace(/[^A-Za-z0-9_]/g, '_')}`);
    }
    lines.push('  }');
  }
  const known = new Set(models.map((m) => m.label));
  for (const m of models) {
    for (const f of m.fields) {
      if (f.memberKind !== 'relation' || !f.target || !known.has(f.target)) continue;
      const shape = f.kind === 'ManyToManyField' || f.kind === 'ParentalManyToManyField' ? '}o--o{'
        : f.kind === 'OneToOneField' ? '|o--||' : '}o--||';
      lines.push(`  ${mermaidId(m.label)} ${shape} ${mermaidId(f.target)} : "${f.name} (${f.kind})"`);
    }
  }
  return lines.join('\n') + '\n';
}

function toDot(models) {
  const lines = ['digraph models {', '  rankdir=LR;', '  node [shape=plaintext, fontname="Helvetica"];',
    '  edge [fontname="Helvetica", fontsize=10];'];
  const esc = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  for (const m of models) {
    const rows = m.fields
      .filter((f) => f.memberKind !== 'reverse_relation')
      .map((f) => `<tr><td align="left">${esc(f.name)}</td><td align="left"><font color="#555555">${esc(f.kind)}</font></td></tr>`)
      .join('');
    const reverse = m.fields.filter((f) => f.memberKind === 'reverse_relation').map((f) => f.name);
    const tooltip = reverse.length ? `reverse: ${reverse.join(', ')}` : m.label;
    lines.push(`  ${dotQuote(m.label)} [tooltip=${dotQuote(tooltip)}, label=<<table border="1" cellborder="0" cellspacing="0">` +
      `<tr><td colspan="2" bgcolor="#dde6f0"><b>${esc(m.label)}</b></td></tr>${rows}</table>>];`);
  }
  const known = new Set(models.map((m) => m.label));
  for (const m of models) {
    for (const f of m.fields) {
      if (f.memberKind !== 'relation' || !f.target || !known.has(f.target)) continue;
      lines.push(`  ${dotQuote(m.label)} -> ${dotQuote(f.target)} [label=${dotQuote(`${f.name} (${f.kind})`)}];`);
    }
  }
  lines.push('}');
  return lines.join('\n') + '\n';
}

// Renders DOT text to SVG; throws a readable error when Graphviz is missing.
function toSvg(models) {
  const r = spawnSync('dot', ['-Tsvg'], { input: toDot(models), encoding: 'utf8' });
  if (r.error && r.error.code === 'ENOENT') {
    const e = new Error('Graphviz `dot` is not installed; install it (Debian: apt-get install graphviz) or use --format dot or mermaid');
    e.exitCode = 2;
    throw e;
  }
  if (r.status !== 0) throw new Error(`dot failed: ${r.stderr}`);
  return r.stdout;
}

module.exports = { toMermaid, toDot, toSvg };
