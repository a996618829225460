'use strict';
// Quick fixes: a finding with a did-you-mean offers to put the name it means in place of the
// one written. The diagnostic carries both (its `data`); the fix is offered only while the
// text under its range is still the name it blamed.
const { CodeActionKind } = require('vscode-languageserver/node');

function codeActions(document, params) {
  const actions = [];
  for (const d of params.context?.diagnostics ?? []) {
    if (d.source !== 'ormsight' || !d.data?.to || !d.data?.from) continue;
    if (d.range.start.line !== d.range.end.line || document.getText(d.range) !== d.data.from) continue;
    actions.push({
      title: `Replace '${d.data.from}' with '${d.data.to}'`,
      kind: CodeActionKind.QuickFix,
      diagnostics: [d],
      isPreferred: true,
      edit: { changes: { [document.uri]: [{ range: d.range, newText: d.data.to }] } },
    });
  }
  return actions;
}

module.exports = { codeActions };
