'use strict';
// The rules of `check` on open buffers, unsaved text included. Each buffer's diagnostics are
// computed on the next turn of the event loop after its last change (changes arriving in one
// burst are judged once, at the newest version) and published with that version.
const { DiagnosticSeverity } = require('vscode-languageserver/node');
const { applyNoqa } = require('../check/noqa.js');
const { splitLines } = require('../check/positions.js');
const { filePathOf } = require('./context.js');
const { createBlockJudge } = require('./blocks.js');

function diagnose(addon, blockJudge, judge, codes, document) {
  const file = filePathOf(document.uri);
  if (!file) return [];
  const lines = splitLines(document.getText());
  // A buffer being typed does not parse half of the time, and the editor's Python support
  // reports that already: ORM000 is for the command line only.
  return applyNoqa(blockJudge.judgeByBlocks(judge, codes, document.uri, file, lines), lines).filter((f) => f.code !== 'ORM000').map((f) => ({
    range: { start: { line: f.line - 1, character: f.utf16Column }, end: { line: f.endLine - 1, character: f.utf16EndColumn } },
    severity: DiagnosticSeverity.Error,
    source: 'ormsight',
    code: f.code,
    message: f.message,
  }));
}

function createDiagnostics(connection, documents, addon, state) {
  const blockJudge = createBlockJudge(addon);
  const pending = new Set();
  let scheduled = false;

  function flush() {
    scheduled = false;
    const uris = [...pending];
    pending.clear();
    for (const uri of uris) {
      const document = documents.get(uri);
      if (!document || !state.ready()) continue;
      let diagnostics;
      try {
        diagnostics = diagnose(addon, blockJudge, state.judge(), state.codes(), document);
      } catch (e) {
        connection.console.error(`ormsight: diagnostics of ${uri} failed: ${e.message}`);
        continue;
      }
      connection.sendDiagnostics({ uri, version: document.version, diagnostics });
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
    // After a new analysis every finding may change.
    all() {
      blockJudge.reset();
      for (const d of documents.all()) this.schedule(d.uri);
    },
    clear(uri) {
      pending.delete(uri);
      blockJudge.forget(uri);
      connection.sendDiagnostics({ uri, diagnostics: [] });
    },
  };
}

module.exports = { createDiagnostics, diagnose };
