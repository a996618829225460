'use strict';
// A language client for the tests and the benchmark: starts `ormsight lsp` as a child process
// and talks JSON-RPC over its stdio with vscode-jsonrpc, as an editor does.
const { spawn } = require('node:child_process');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const rpc = require('vscode-jsonrpc/node');

const BIN = path.join(__dirname, '..', '..', 'bin', 'ormsight.js');

function startClient(root, { args = [], capabilities = {}, initializationOptions } = {}) {
  const child = spawn(process.execPath, [BIN, 'lsp', '--stdio', ...args], { cwd: root, stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const connection = rpc.createMessageConnection(new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const diagnostics = new Map();  // uri -> list of publishDiagnostics params, oldest first
  const logs = [];
  const waiters = new Set();
  const wake = () => { for (const w of [...waiters]) w(); };
  connection.onNotification('textDocument/publishDiagnostics', (p) => {
    if (!diagnostics.has(p.uri)) diagnostics.set(p.uri, []);
    diagnostics.get(p.uri).push({ ...p, at: process.hrtime.bigint() });
    wake();
  });
  connection.onNotification('window/logMessage', (p) => { logs.push(p.message); wake(); });
  connection.onRequest('client/registerCapability', () => null);
  connection.listen();

  // Resolves with the first truthy value of `probe()` after each message, or rejects.
  function until(probe, what, ms = 20000) {
    return new Promise((resolve, reject) => {
      const check = () => {
        const v = probe();
        if (v) {
          waiters.delete(check);
          clearTimeout(timer);
          resolve(v);
        }
      };
      const timer = setTimeout(() => {
        waiters.delete(check);
        reject(new Error(`timed out waiting for ${what}; logs: ${logs.join(' | ')}; stderr: ${stderr}`));
      }, ms);
      waiters.add(check);
      check();
    });
  }

  const uri = (rel) => pathToFileURL(path.join(root, rel)).href;
  const versions = new Map();
  return {
    connection, diagnostics, logs, until, uri, child,
    async initialize() {
      const result = await connection.sendRequest('initialize', {
        processId: process.pid, rootUri: pathToFileURL(root).href, capabilities, initializationOptions,
        workspaceFolders: [{ uri: pathToFileURL(root).href, name: path.basename(root) }],
      });
      connection.sendNotification('initialized', {});
      return result;
    },
    analysed: (n = 1) => until(() => logs.filter((l) => l.includes('analysed ')).length >= n, `analysis ${n}`),
    open(rel, text) {
      versions.set(rel, 1);
      connection.sendNotification('textDocument/didOpen', { textDocument: { uri: uri(rel), languageId: 'python', version: 1, text } });
      return 1;
    },
    change(rel, text) {
      const version = versions.get(rel) + 1;
      versions.set(rel, version);
      connection.sendNotification('textDocument/didChange', { textDocument: { uri: uri(rel), version }, contentChanges: [{ text }] });
      return version;
    },
    save(rel) {
      connection.sendNotification('textDocument/didSave', { textDocument: { uri: uri(rel) } });
    },
    close(rel) {
      connection.sendNotification('textDocument/didClose', { textDocument: { uri: uri(rel) } });
    },
    diagnosticsOf(rel, version) {
      return until(() => (diagnostics.get(uri(rel)) ?? []).find((p) => version === undefined || p.version === version), `diagnostics of ${rel} v${version}`);
    },
    request(method, rel, line, character, token) {
      const params = { textDocument: { uri: uri(rel) }, position: { line, character } };
      return token ? connection.sendRequest(method, params, token) : connection.sendRequest(method, params);
    },
    async stop() {
      try {
        await connection.sendRequest('shutdown');
        connection.sendNotification('exit');
      } catch { /* the child may be gone already */ }
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      connection.dispose();
      return child.exitCode;
    },
  };
}

module.exports = { startClient, rpc };
