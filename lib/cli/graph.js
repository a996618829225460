'use strict';
// The model graph as an entity-relation diagram: Mermaid, Graphviz DOT, or SVG through `dot`.
const { spawnSync } = require('node:child_process');

const mermaidId = (label) => label.replace(/[^A-Za-z0-9_]/g, '_');
// The common Mermaid renderers (GitHub, mermaid.live) refuse a text longer than this.
const MERMAID_LIMIT = 50000;

// What a diagram shows of `models` (the app's with --app, else all; `all` every model):
// auto-created many-to-many tables are left out (the edge shows the relation), and models of
// other apps that relations lead to are drawn as external nodes.
function diagramOf(models, all = models) {
  const auto = new Set();
  for (const m of all) {
    for (const f of m.fields) {
      if (f.memberKind === 'relation' && /ManyToMany/.test(f.kind ?? '')) auto.add(`${m.label}_${f.name}`);
    }
  }
  const shown = models.filter((m) => !auto.has(m.label));
  const labels = new Set(shown.map((m) => m.label));
  const known = new Set(all.filter((m) => !auto.has(m.label)).map((m) => m.label));
  const external = [...new Set(shown.flatMap((m) => m.fields)
    .filter((f) => f.memberKind === 'relation' && f.target && !labels.has(f.target) && known.has(f.target))
    .map((f) => f.target))].sort();
  return { models: shown, external, targets: new Set([...labels, ...external]) };
}
const dotQuote = (text) => `"${String(text).replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

function toMermaid(models, all) {
  const d = diagramOf(models, all);
  const lines = ['erDiagram'];
  for (const m of d.models) {
    lines.push(`  ${mermaidId(m.label)}["${m.label}"] {`);
    for (const f of m.fields) {
      if (f.memberKind === 'reverse_relation') continue;
      lines.push(`    ${(f.kind || 'Field').replace(/[^A-Za-z0-9_]/g, '_')} ${f.name.replace(/[^A-Za-z0-9_]/g, '_')}`);
    }
    lines.push('  }');
  }
  // Mermaid's entity diagrams have no styles: a model of another app is a node without fields.
  for (const label of d.external) lines.push(`  ${mermaidId(label)}["${label} (other app)"]`);
  for (const m of d.models) {
    for (const f of m.fields) {
      if (f.memberKind !== 'relation' || !f.target || !d.targets.has(f.target)) continue;
      const one = f.nullable ? 'o|' : '||';
      const shape = /ManyToMany/.test(f.kind) ? '}o--o{' : f.kind === 'OneToOneField' ? `|o--${one}` : `}o--${one}`;
      lines.push(`  ${mermaidId(m.label)} ${shape} ${mermaidId(f.target)} : "${f.name} (${f.kind}${f.nullable ? ', null' : ''})"`);
    }
  }
  return lines.join('\n') + '\n';
}

function toDot(models, all) {
  const d = diagramOf(models, all);
  const lines = ['digraph models {', '  rankdir=LR;', '  node [shape=plaintext, fontname="Helvetica"];',
    '  edge [fontname="Helvetica", fontsize=10];'];
  const esc = (t) => String(t).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  for (const m of d.models) {
    const rows = m.fields
      .filter((f) => f.memberKind !== 'reverse_relation')
      .map((f) => `<tr><td align="left">${esc(f.name)}</td><td align="left"><font color="#555555">${esc(f.kind)}</font></td></tr>`)
      .join('');
    const reverse = m.fields.filter((f) => f.memberKind === 'reverse_relation').map((f) => f.name);
    const tooltip = reverse.length ? `reverse: ${reverse.join(', ')}` : m.label;
    lines.push(`  ${dotQuote(m.label)} [tooltip=${dotQuote(tooltip)}, label=<<table border="1" cellborder="0" cellspacing="0">` +
      `<tr><td colspan="2" bgcolor="#dde6f0"><b>${esc(m.label)}</b></td></tr>${rows}</table>>];`);
  }
  for (const label of d.external) {
    lines.push(`  ${dotQuote(label)} [shape=box, style="dashed", color="#999999", fontcolor="#999999", tooltip="another app"];`);
  }
  for (const m of d.models) {
    for (const f of m.fields) {
      if (f.memberKind !== 'relation' || !f.target || !d.targets.has(f.target)) continue;
      lines.push(`  ${dotQuote(m.label)} -> ${dotQuote(f.target)} [label=${dotQuote(`${f.name} (${f.kind}${f.nullable ? ', null' : ''})`)}${f.nullable ? ', style=dashed' : ''}];`);
    }
  }
  lines.push('}');
  return lines.join('\n') + '\n';
}

// Renders DOT text to SVG; throws a readable error when Graphviz is missing.
function toSvg(models, all) {
  const r = spawnSync('dot', ['-Tsvg'], { input: toDot(models, all), encoding: 'utf8' });
  if (r.error && r.error.code === 'ENOENT') {
    const e = new Error('Graphviz `dot` is not installed; install it (Debian: apt-get install graphviz) or use --format dot or mermaid');
    e.exitCode = 2;
    throw e;
  }
  if (r.status !== 0) throw new Error(`dot failed: ${r.stderr}`);
  return r.stdout;
}

module.exports = { toMermaid, toDot, toSvg, MERMAID_LIMIT };
