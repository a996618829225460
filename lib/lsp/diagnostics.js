'use strict';
// The rules of `check` on open buffers, unsaved text included. Each buffer's diagnostics are
// computed on the next turn of the event loop after its last change (changes arriving in one
// burst are judged once, at the newest version) and published with that version.
const { DiagnosticSeverity } = require('vscode-languageserver/node');
const { applyNoqa } = require('../check/noqa.js');
const { splitLines } = require('../check/positions.js');
const { filePathOf } = require('./context.js');
const { createBlockJudge } = require('./blocks.js');
const { readSource } = require('../check/source.js');

// Relation targets are judged from the module's facts, which are read from disk: only while
// the buffer holds what is saved.
function targetFindings(targets, codes, document, file, lines) {
  if (!targets?.declaresModels(file)) return [];
  let saved;
  try {
    saved = readSource(file);
  } catch {
    return [];
  }
  return saved === document.getText() ? targets.judgeTargets(targets.factsOf(file), lines, codes) : [];
}

function diagnose(addon, blockJudge, judge, codes, document, targets = null, excluded = () => false) {
  const file = filePathOf(document.uri);
  if (!file || excluded(file)) return [];
  const lines = splitLines(document.getText());
  const findings = [...blockJudge.judgeByBlocks(judge, codes, document.uri, file, lines), ...targetFindings(targets, codes, document, file, lines)];
  // A buffer being typed does not parse half of the time, and the editor's Python support
  // reports that already: ORM000 is for the command line only.
  return applyNoqa(findings, lines).filter((f) => f.code !== 'ORM000').map((f) => ({
    range: { start: { line: f.line - 1, character: f.utf16Column }, end: { line: f.endLine - 1, character: f.utf16EndColumn } },
    severity: DiagnosticSeverity.Error,
    source: 'ormsight',
    code: f.code,
    message: f.message,
    // What a quick fix puts in place of the range (see codeActions).
    ...(f.suggestion ? { data: { from: f.suggestion.from, to: f.suggestion.to } } : {}),
  }));
}

// Where an edit left the cursor: the end of the text that replaced the old one, found as
// the part between what the old and new texts share at their start and at their end.
function editEnd(before, after) {
  const n = Math.min(before.length, after.length);
  let start = 0;
  while (start < n && before.charCodeAt(start) === after.charCodeAt(start)) start++;
  let end = 0;
  while (end < n - start && before.charCodeAt(before.length - 1 - end) === after.charCodeAt(after.length - 1 - end)) end++;
  return after.length - end;
}

const touches = (d, p) => d.range.start.line <= p.line && p.line <= d.range.end.line &&
  (d.range.start.line < p.line || d.range.start.character <= p.character) &&
  (d.range.end.line > p.line || p.character <= d.range.end.character);

function createDiagnostics(connection, documents, addon, state) {
  const blockJudge = createBlockJudge(addon);
  const pending = new Set();
  let scheduled = false;
  // A member is judged once the user is done with it: `Post.objects.fi` is a name being
  // typed, not an error. ORM007 on the spot of the last edit waits until the buffer is saved
  // or the user moves on (edits or asks for completion elsewhere).
  const texts = new Map();  // uri -> the text last seen
  const cursors = new Map();  // uri -> LSP position of the last edit, until saved
  const typing = (uri, d) => d.code === 'ORM007' && cursors.has(uri) && touches(d, cursors.get(uri));

  function flush() {
    scheduled = false;
    const uris = [...pending];
    pending.clear();
    for (const uri of uris) {
      const document = documents.get(uri);
      if (!document || !state.ready()) continue;
      let diagnostics;
      try {
        diagnostics = diagnose(addon, blockJudge, state.judge(), state.codes(), document, state.targets?.(), state.excluded);
      } catch (e) {
        connection.console.error(`ormsight: diagnostics of ${uri} failed: ${e.message}`);
        continue;
      }
      connection.sendDiagnostics({ uri, version: document.version, diagnostics: diagnostics.filter((d) => !typing(uri, d)) });
    }
  }

  return {
    schedule(uri) {
      pending.add(uri);
      if (!scheduled) {
        scheduled = true;
        setImmediate(flush);
      }
    },
    opened(document) {
      texts.set(document.uri, document.getText());
      this.schedule(document.uri);
    },
    edited(document) {
      const before = texts.get(document.uri);
      const after = document.getText();
      texts.set(document.uri, after);
      if (before !== undefined && before !== after) cursors.set(document.uri, document.positionAt(editEnd(before, after)));
      this.schedule(document.uri);
    },
    saved(uri) {
      if (cursors.delete(uri)) this.schedule(uri);
    },
    // The cursor seen somewhere else (a completion request): the spot being typed is left.
    cursorAt(uri, position) {
      const at = cursors.get(uri);
      if (at && (at.line !== position.line || at.character !== position.character)) {
        cursors.set(uri, position);
        this.schedule(uri);
      }
    },
    // After a new analysis every finding may change.
    all() {
      blockJudge.reset();
      for (const d of documents.all()) this.schedule(d.uri);
    },
    clear(uri) {
      pending.delete(uri);
      texts.delete(uri);
      cursors.delete(uri);
      blockJudge.forget(uri);
      connection.sendDiagnostics({ uri, diagnostics: [] });
    },
  };
}

module.exports = { createDiagnostics, diagnose, editEnd };
