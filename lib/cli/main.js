'use strict';
// Entry of the command line: parses the arguments, loads the addon, runs one command, and
// turns every failure into one line on stderr and an exit code (never a stack trace; set
// ORMSIGHT_DEBUG=1 to see one).
const { parseCommandLine, USAGE, commandHelp, usageLine } = require('./args.js');
const commands = require('./commands.js');
const { createProgress } = require('./progress.js');

function writer(stream) {
  return (text) => stream.write(text.endsWith('\n') ? text : `${text}\n`);
}

// A closed pipe (`ormsight graph | head`) ends the output, not the process with a trace.
function quietOnClosedPipe(stream) {
  stream.on('error', (e) => {
    if (e.code === 'EPIPE') process.exit(process.exitCode ?? 0);
    throw e;
  });
}

function loadAddon() {
  try {
    return require('../../index.js');
  } catch (e) {
    const error = new Error(`cannot load the native addon: ${String(e.message).split('\n')[0]}`);
    error.exitCode = 2;
    throw error;
  }
}

async function main(argv, { stdout = process.stdout, stderr = process.stderr } = {}) {
  quietOnClosedPipe(stdout);
  const out = writer(stdout);
  const err = writer(stderr);
  const progress = createProgress(stderr);
  try {
    const parsed = parseCommandLine(argv);
    if (parsed.kind === 'version') {
      out(`ormsight ${require('../../package.json').version}`);
      return 0;
    }
    if (parsed.kind === 'help') {
      out(parsed.command ? commandHelp(parsed.command) : USAGE);
      return 0;
    }
    const addon = loadAddon();
    const note = (text) => {
      progress.clear();
      err(`ormsight: ${text}`);
    };
    const ctx = { values: parsed.values, root: parsed.root, analysis: parsed.analysis, out, note, progress };
    return await commands[parsed.command](addon, ctx, parsed.args);
  } catch (e) {
    progress.clear();
    if (process.env.ORMSIGHT_DEBUG) err(String(e.stack));
    err(`ormsight: ${e.message}`);
    // Arguments the command line could not accept come with the usage line.
    if (e.showUsage) err(usageLine(e.command));
    return e.exitCode ?? 2;
  } finally {
    progress.clear();
  }
}

module.exports = { main };
