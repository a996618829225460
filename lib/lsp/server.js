'use strict';
// `ormsight lsp`: the language server over stdio, on vscode-languageserver. Settings come from
// [tool.ormsight] of the workspace's pyproject.toml, the command line, and the client's
// initializationOptions ({ analysis, pythonPaths, pythonDiscovery, settings, select, ignore,
// cacheDir }), later ones winning. Without python paths from any of them, the Python
// environment is found once, when the workspace opens (lib/cli/environment.js);
// `pythonDiscovery: false` or --no-python-discovery turns that off.
const path = require('node:path');
const {
  createConnection, TextDocuments, ProposedFeatures, TextDocumentSyncKind, DidChangeWatchedFilesNotification,
  ResponseError, LSPErrorCodes, CodeActionKind,
} = require('vscode-languageserver/node');
const { TextDocument } = require('vscode-languageserver-textdocument');
const { readConfig, mergeSettings } = require('../check/config.js');
const { resolveEnvironment } = require('../cli/environment.js');
const { checkSelectors, enabledCodes } = require('../check/rules.js');
const { createJudge } = require('../check/judge.js');
const { createTargetJudge } = require('../check/targets.js');
const { excluder } = require('../check/exclude.js');
const { filePathOf } = require('./context.js');
const { complete } = require('./completion.js');
const { hover } = require('./hover.js');
const { definition } = require('./definition.js');
const { codeActions } = require('./code_actions.js');
const { createDiagnostics } = require('./diagnostics.js');
const { createWorkspace } = require('./workspace.js');

// A request whose client gave up on it is answered with the protocol's cancellation error.
function guarded(token, answer) {
  if (token?.isCancellationRequested) throw new ResponseError(LSPErrorCodes.RequestCancelled, 'cancelled');
  return answer();
}

function startServer(addon, ctx, { input = process.stdin, output = process.stdout } = {}) {
  // A request cancelled while still queued behind others is answered as cancelled without
  // running it (the library would otherwise run it and only then see the cancellation).
  const strategy = {
    cancelUndispatched: (message) => ({ jsonrpc: '2.0', id: message.id, error: { code: LSPErrorCodes.RequestCancelled, message: 'cancelled' } }),
  };
  const connection = createConnection(ProposedFeatures.all, input, output, strategy);
  const documents = new TextDocuments(TextDocument);
  const log = (text) => connection.console.log(`ormsight: ${text}`);
  let root = null;
  let workspace = null;
  let settings = null;
  let codes = enabledCodes();
  let judge = createJudge(addon);
  let targets = null;
  let excluded = () => false;
  let clientWatches = false;

  const state = { ready: () => Boolean(workspace?.ready()), judge: () => judge, codes: () => codes, targets: () => targets,
    // An excluded file gets no diagnostics (completion and hover still answer in it).
    excluded: (file) => Boolean(root) && excluded(path.relative(root, file)) };
  const diagnostics = createDiagnostics(connection, documents, addon, state);

  connection.onInitialize((params) => {
    const folder = params.workspaceFolders?.[0]?.uri ?? params.rootUri;
    root = folder ? filePathOf(folder) : params.rootPath ?? ctx.root;
    root = path.resolve(root ?? ctx.root);
    const init = params.initializationOptions ?? {};
    const cli = {
      settings: ctx.values.settings,
      pythonPaths: (ctx.values['python-path'] ?? []).map((p) => path.resolve(p)),
      exclude: ctx.values.exclude,
    };
    const fromClient = {
      settings: init.settings,
      pythonPaths: Array.isArray(init.pythonPaths) ? init.pythonPaths.map((p) => path.resolve(root, p)) : undefined,
      select: Array.isArray(init.select) ? init.select : undefined,
      ignore: Array.isArray(init.ignore) ? init.ignore : undefined,
      exclude: Array.isArray(init.exclude) ? init.exclude : undefined,
    };
    try {
      settings = mergeSettings(mergeSettings(readConfig(root), cli), fromClient);
      if (settings.select) checkSelectors(settings.select, 'select');
      if (settings.ignore) checkSelectors(settings.ignore, 'ignore');
    } catch (e) {
      // A broken configuration must not leave the editor without a server: say why, go on
      // with the defaults.
      connection.console.error(`ormsight: ${e.message}; using the default settings`);
      settings = mergeSettings({ pythonPaths: [] }, cli);
    }
    codes = enabledCodes(settings);
    excluded = excluder(settings.exclude);
    clientWatches = Boolean(params.capabilities?.workspace?.didChangeWatchedFiles?.dynamicRegistration);
    const analysis = ['django', 'declared'].includes(init.analysis) ? init.analysis : ctx.analysis?.analysis ?? 'django';
    const discovery = init.pythonDiscovery !== false && !ctx.values['no-python-discovery'];
    let pythonPaths = settings.pythonPaths;
    try {
      const environment = resolveEnvironment(root, { pythonPaths: settings.pythonPaths, discovery, analysis });
      pythonPaths = environment.pythonPaths;
      for (const note of environment.notes) connection.console.warn(`ormsight: ${note}`);
      if (environment.environment) log(`python environment: ${environment.environment}`);
    } catch (e) {
      connection.console.error(`ormsight: ${e.message}`);
    }
    workspace = createWorkspace(addon, root, { analysis, pythonPaths, settingsModule: settings.settings }, {
      cacheDir: init.cacheDir ?? ctx.values['cache-dir'],
      log,
      onReady: () => {
        judge = createJudge(addon, { faithful: workspace.faithful(), root });
        targets = createTargetJudge(addon, { faithful: workspace.faithful(), root });
        diagnostics.all();
      },
    });
    return {
      capabilities: {
        // Saves are asked for: a save is when a member being typed is judged.
        textDocumentSync: { openClose: true, change: TextDocumentSyncKind.Incremental, save: { includeText: false } },
        completionProvider: { triggerCharacters: ['_', '.', '"', "'", '(', ','], resolveProvider: false },
        hoverProvider: true,
        definitionProvider: true,
        codeActionProvider: { codeActionKinds: [CodeActionKind.QuickFix] },
      },
      serverInfo: { name: 'ormsight', version: require('../../package.json').version },
    };
  });

  connection.onInitialized(() => {
    if (clientWatches) {
      connection.client.register(DidChangeWatchedFilesNotification.type, { watchers: [{ globPattern: '**/*.py' }] });
    } else {
      workspace.watch();
    }
    workspace.start().catch((e) => connection.console.error(`ormsight: ${e.message}`));
  });

  connection.onDidChangeWatchedFiles(() => workspace?.changed());
  connection.onCompletion((params, token) => guarded(token, () => {
    const document = documents.get(params.textDocument.uri);
    if (document) diagnostics.cursorAt(document.uri, params.position);
    return document ? complete(addon, document, params.position) : null;
  }));
  connection.onHover((params, token) => guarded(token, () => {
    const document = documents.get(params.textDocument.uri);
    return document ? hover(addon, root, document, params.position) : null;
  }));
  connection.onDefinition((params, token) => guarded(token, () => {
    const document = documents.get(params.textDocument.uri);
    const openText = (uri) => documents.get(uri)?.getText() ?? null;
    return document ? definition(addon, root, openText, document, params.position) : null;
  }));

  connection.onCodeAction((params, token) => guarded(token, () => {
    const document = documents.get(params.textDocument.uri);
    return document ? codeActions(document, params) : null;
  }));

  documents.onDidOpen((e) => diagnostics.opened(e.document));
  documents.onDidChangeContent((e) => diagnostics.edited(e.document));
  documents.onDidClose((e) => diagnostics.clear(e.document.uri));
  // Without client-side watching a save is the server's cue too (fs.watch also sees it).
  documents.onDidSave((e) => {
    diagnostics.saved(e.document.uri);
    if (clientWatches) workspace?.changed();
  });

  documents.listen(connection);
  connection.listen();
  return new Promise((resolve) => {
    connection.onExit(() => {
      workspace?.dispose();
      resolve(0);
    });
  });
}

module.exports = { startServer };
