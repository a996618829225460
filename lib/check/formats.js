'use strict';
// Output formats of `ormsight check`, in the conventions of Python linters. Findings carry
// `file` (absolute), 1-based `line`/`endLine`, 0-based character columns and their UTF-16
// equivalents; text and JSON print 1-based character columns as flake8 and ruff do, SARIF
// counts UTF-16 code units (its default column kind, which it states explicitly).
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { RULES, BY_CODE } = require('./rules.js');

const FORMATS = ['text', 'json', 'github', 'sarif'];

function relative(file, cwd) {
  const rel = path.relative(cwd, file);
  return rel.startsWith('..') || path.isAbsolute(rel) ? file : rel;
}

function text(findings, { cwd }) {
  const lines = findings.map((f) => `${relative(f.file, cwd)}:${f.line}:${f.column + 1}: ${f.code} ${f.message}`);
  const n = findings.length;
  lines.push(n ? `Found ${n} error${n === 1 ? '' : 's'}.` : 'All checks passed!');
  return lines.join('\n');
}

// A did-you-mean as ruff writes a fix: `safe` where it has one reading (what `--fix` applies).
function fixOf(f) {
  if (!f.suggestion || f.line !== f.endLine) return null;
  return {
    applicability: f.suggestion.unique ? 'safe' : 'unsafe',
    message: `Replace '${f.suggestion.from}' with '${f.suggestion.to}'`,
    edits: [{ content: f.suggestion.to, location: { row: f.line, column: f.column + 1 }, end_location: { row: f.endLine, column: f.endColumn + 1 } }],
  };
}

function json(findings) {
  return JSON.stringify(findings.map((f) => ({
    filename: f.file,
    location: { row: f.line, column: f.column + 1 },
    end_location: { row: f.endLine, column: f.endColumn + 1 },
    code: f.code,
    message: f.message,
    noqa_row: f.line,
    fix: fixOf(f),
  })), null, 2);
}

// GitHub Actions workflow commands: one `::error` annotation per finding.
function escapeData(s) {
  return s.replace(/%/g, '%25').replace(/\r/g, '%0D').replace(/\n/g, '%0A');
}
function escapeProperty(s) {
  return escapeData(s).replace(/:/g, '%3A').replace(/,/g, '%2C');
}
function github(findings, { cwd }) {
  return findings.map((f) => {
    const file = relative(f.file, cwd);
    const props = [`title=${escapeProperty(`ormsight (${f.code})`)}`, `file=${escapeProperty(file)}`,
      `line=${f.line}`, `col=${f.column + 1}`, `endLine=${f.endLine}`, `endColumn=${f.endColumn + 1}`];
    return `::error ${props.join(',')}::${escapeData(`${file}:${f.line}:${f.column + 1}: ${f.code} ${f.message}`)}`;
  }).join('\n');
}

function sarif(findings, { version }) {
  const rules = RULES.map((r) => ({ id: r.code, name: r.name, shortDescription: { text: r.summary } }));
  const index = new Map(RULES.map((r, i) => [r.code, i]));
  return JSON.stringify({
    $schema: 'https://json.schemastore.org/sarif-2.1.0.json',
    version: '2.1.0',
    runs: [{
      tool: { driver: { name: 'ormsight', version, informationUri: 'https://www.npmjs.com/package/ormsight', rules } },
      columnKind: 'utf16CodeUnits',
      results: findings.map((f) => ({
        ruleId: f.code,
        ruleIndex: index.get(f.code),
        level: 'error',
        message: { text: f.message },
        locations: [{ physicalLocation: {
          artifactLocation: { uri: pathToFileURL(f.file).href },
          region: { startLine: f.line, startColumn: f.utf16Column + 1, endLine: f.endLine, endColumn: f.utf16EndColumn + 1 },
        } }],
      })),
    }],
  }, null, 2);
}

function render(format, findings, options) {
  switch (format) {
    case 'text': return text(findings, options);
    case 'json': return json(findings, options);
    case 'github': return github(findings, options);
    case 'sarif': return sarif(findings, options);
    default: throw new Error(`unknown format ${format}`);
  }
}

// Findings in the order linters print them: by file, then position, then code.
function sortFindings(findings) {
  return findings.sort((a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : 0) ||
    a.line - b.line || a.column - b.column || (a.code < b.code ? -1 : a.code > b.code ? 1 : 0));
}

module.exports = { FORMATS, render, sortFindings, BY_CODE };
