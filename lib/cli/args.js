'use strict';
// The command table, usage texts and argument parsing of the command line. Every command takes
// its workspace the same way (--root DIR, or a ROOT positional where the command has one;
// default the current directory) and accepts only the options listed for it.
const fs = require('node:fs');
const { parseArgs } = require('node:util');
const { UsageError } = require('./errors.js');

const METHODS = ['filter', 'exclude', 'get', 'get_or_create', 'update_or_create', 'order_by', 'values',
  'values_list', 'select_related', 'prefetch_related', 'only', 'defer', 'annotate', 'aggregate', 'distinct'];
const RECEIVERS = ['manager', 'related_manager', 'queryset', 'instance', 'model_class'];
const FORMATS = ['mermaid', 'dot', 'svg'];
const CHECK_FORMATS = ['text', 'json', 'github', 'sarif'];
const ANALYSES = ['django', 'declared'];
// Options every command takes: the workspace and how it is analysed.
const WORKSPACE_OPTIONS = ['root', 'analysis', 'python-path', 'no-python-discovery', 'settings'];

const OPTIONS = {
  root: { type: 'string', help: '--root DIR        the Django workspace (default: the current directory)' },
  analysis: { type: 'string', help: '--analysis NAME   django: what Django itself registers (default); declared: each model class body on its own' },
  'python-path': { type: 'string', multiple: true, help: '--python-path DIR a directory of installed packages (or a virtual environment) the django analysis reads libraries from (repeatable)' },
  'no-python-discovery': { type: 'boolean', help: '--no-python-discovery  without --python-path, read no environment but the workspace\'s own virtual environments' },
  app: { type: 'string', help: '--app LABEL       only the models of this app' },
  method: { type: 'string', help: `--method NAME     ORM method around the lookup path (default: filter; one of ${METHODS.join(', ')})` },
  manager: { type: 'string', help: '--manager NAME    the manager whose members to list' },
  format: { type: 'string', help: `--format NAME     diagram format: ${FORMATS.join(', ')} (default: mermaid)` },
  'check-format': { flag: 'format', type: 'string', help: `--format NAME     output format: ${CHECK_FORMATS.join(', ')} (default: text)` },
  settings: { type: 'string', help: '--settings MODULE  the Django settings module (default: found in manage.py and the like)' },
  select: { type: 'string', help: '--select CODES    only these rules (comma-separated codes or prefixes)' },
  ignore: { type: 'string', help: '--ignore CODES    not these rules (comma-separated codes or prefixes)' },
  stdio: { type: 'boolean', help: '--stdio           talk LSP over stdin and stdout (the only transport; accepted for clients that pass it)' },
  'cache-dir': { type: 'string', help: '--cache-dir DIR   keep the surface index there and start from it when current' },
  json: { type: 'boolean', help: "--json            print the engine's JSON" },
  exclude: { type: 'string', multiple: true, help: '--exclude GLOB    leave out the files this glob matches (repeatable; added to [tool.ormsight] exclude)' },
  baseline: { type: 'string', help: '--baseline FILE   report only findings not in FILE; written with the current findings when missing' },
  fix: { type: 'boolean', help: '--fix             apply the fixes that have one reading (a single name within two edits) and say what changed' },
  verbose: { type: 'boolean', help: '--verbose         also how long each step took' },
  help: { type: 'boolean', short: 'h', help: '-h, --help        this help' },
  version: { type: 'boolean', help: '--version         the version of ormsight' },
};

// positionals: names, optional ones in brackets; a ROOT positional is the workspace.
const COMMANDS = {
  summary: { positionals: ['[ROOT]'], options: ['app', 'cache-dir', 'json', 'verbose'],
    about: 'models, fields and relations per app (the default command)' },
  models: { positionals: ['[ROOT]'], options: ['app', 'cache-dir', 'json'],
    about: 'the models with their fields' },
  graph: { positionals: ['[ROOT]'], options: ['app', 'format', 'cache-dir'],
    about: 'the model graph as a Mermaid, Graphviz DOT or SVG diagram' },
  lookup: { positionals: ['MODEL', 'PATH'], options: ['method', 'cache-dir', 'json'],
    about: 'resolve a lookup path such as author__name__icontains' },
  complete: { positionals: ['MODEL', 'PREFIX'], options: ['method', 'cache-dir', 'json'],
    about: 'complete a lookup path being typed' },
  members: { positionals: ['MODEL', 'RECEIVER', '[PREFIX]'], options: ['manager', 'cache-dir', 'json'],
    about: `ORM members of a receiver (${RECEIVERS.join(', ')})` },
  target: { positionals: ['VALUE'], options: ['cache-dir', 'json'],
    about: 'the model a relation reference such as "shop.Product" names' },
  origin: { positionals: ['MODULE', 'SYMBOL'], options: ['cache-dir', 'json'],
    about: 'where an imported or re-exported name comes from' },
  check: { positionals: ['[PATH...]'], options: ['check-format', 'select', 'ignore', 'fix', 'exclude', 'baseline'],
    about: 'report ORM usage Django would reject (a linter; [tool.ormsight] in pyproject.toml)' },
  lsp: { positionals: [], options: ['cache-dir', 'stdio', 'exclude'],
    about: 'the language server, over stdio' },
};

// The option a command-line flag stands for in `command` (check's --format is its own).
function optionFor(command, flag) {
  return command.options.find((o) => (OPTIONS[o].flag ?? o) === flag) ?? flag;
}

function synopsis(name) {
  const c = COMMANDS[name];
  return `ormsight ${name} ${[...c.positionals, '[--root DIR]', '[--analysis NAME]', '[--python-path DIR]...', '[--no-python-discovery]', '[--settings MODULE]', ...c.options.map((o) => `[${OPTIONS[o].help.split(/\s{2,}/)[0]}]`)].join(' ')}`;
}

const USAGE = `Usage: ormsight <command> [arguments] [options]

Commands:
${Object.entries(COMMANDS).map(([n, c]) => `  ${`${n} ${c.positionals.join(' ')}`.padEnd(30)} ${c.about}`).join('\n')}

Every command works on the workspace given by --root DIR (summary, models and graph also take
it as ROOT), by default the current directory, analysed as Django itself would register it
(--analysis declared reads each model class body on its own instead). Libraries (Django's
contrib apps, django-model-utils, ...) are read from virtual environments inside the workspace
and from every --python-path DIR (or python-paths of [tool.ormsight] in pyproject.toml);
without either, from the environment found by itself: VIRTUAL_ENV, a .venv or venv
in the workspace (read, never run), else the python3 on PATH (asked once for its sys.path).
\`ormsight <command> --help\` lists the options of a command; \`ormsight --version\` prints
the version.

Exit codes: 0 answered, 1 a negative answer, 2 a usage or environment error, 3 a lookup path
that cannot be judged (it runs through a relation whose model is not known).
`;

function commandHelp(name) {
  const c = COMMANDS[name];
  return `Usage: ${synopsis(name)}

${c.about}

Options:
${[...WORKSPACE_OPTIONS, ...c.options, 'help'].map((o) => `  ${OPTIONS[o].help}`).join('\n')}
`;
}

// The line printed under an error: the synopsis of the command, or the general one.
function usageLine(name) {
  return name ? `usage: ${synopsis(name)} (ormsight ${name} --help for more)`
    : 'usage: ormsight <command> [arguments] [options] (ormsight --help for the commands)';
}

function isDirectory(p) {
  try {
    return fs.statSync(p).isDirectory();
  } catch {
    return false;
  }
}

// Lookup paths such as -created__year start with a dash; anything that looks like one rather
// than like an option (a single dash and a name, `-p` as well, but not the short options) is
// taken as a positional argument by the commands that take a lookup path.
const SHORT_OPTIONS = new Set(Object.values(OPTIONS).filter((o) => o.short).map((o) => `-${o.short}`));
const TAKES_LOOKUP_PATH = new Set(['lookup', 'complete']);
function separatePaths(argv, command) {
  if (!TAKES_LOOKUP_PATH.has(command)) return argv;
  const cut = argv.indexOf('--');
  const head = cut >= 0 ? argv.slice(0, cut) : argv;
  const tail = cut >= 0 ? argv.slice(cut + 1) : [];
  const paths = head.filter((a) => /^-[A-Za-z_][A-Za-z0-9_]*$/.test(a) && !SHORT_OPTIONS.has(a));
  if (!paths.length) return argv;
  return [...head.filter((a) => !paths.includes(a)), '--', ...paths, ...tail];
}

// parseArgs reports in sentences meant for programmers; the user gets one line.
function parseError(e) {
  const option = /'(-[^' ]+)/.exec(e.message)?.[1];
  switch (e.code) {
    case 'ERR_PARSE_ARGS_UNKNOWN_OPTION': return `unknown option ${option}`;
    case 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE':
      return /argument missing/.test(e.message) ? `option ${option} needs a value` : `option ${option} takes no value`;
    default: return e.message.split('\n')[0];
  }
}

/**
 * Parses argv into { kind: 'help' | 'version' | 'run', command, values, args, root }.
 * Throws a UsageError marked to show the usage line (of its command, when known) on anything
 * it cannot accept.
 */
function parseCommandLine(argv) {
  try {
    return parse(argv);
  } catch (e) {
    e.showUsage = true;
    throw e;
  }
}

function parse(argv) {
  const parseOptions = Object.fromEntries(Object.entries(OPTIONS).filter(([, o]) => !o.flag).map(([k, o]) =>
    [k, { type: o.type, ...(o.short ? { short: o.short } : {}), ...(o.multiple ? { multiple: true } : {}) }]));
  let parsed;
  const first = argv.find((a) => !a.startsWith('-'));
  const guess = COMMANDS[first] ? first : undefined;
  try {
    parsed = parseArgs({ args: separatePaths(argv, guess), options: parseOptions, allowPositionals: true, tokens: true });
  } catch (e) {
    throw new UsageError(parseError(e), guess);
  }
  const { values, positionals } = parsed;
  let [name, ...args] = positionals;
  if (name !== undefined && !COMMANDS[name]) {
    const hint = isDirectory(name) ? ` (for the summary of that directory: ormsight summary ${name})` : '';
    throw new UsageError(`unknown command ${name}${hint}`);
  }
  if (values.version) return { kind: 'version' };
  if (values.help) return { kind: 'help', command: name };
  if (name === undefined) name = 'summary';
  const command = COMMANDS[name];

  for (const token of parsed.tokens) {
    if (token.kind !== 'option' || token.name === 'help') continue;
    if (WORKSPACE_OPTIONS.includes(token.name)) {
      if (token.value === '') throw new UsageError(`${token.rawName} needs a value`, name);
      continue;
    }
    const option = optionFor(command, token.name);
    if (!command.options.includes(option)) throw new UsageError(`${name} does not take ${token.rawName}`, name);
    if (OPTIONS[option].type === 'string' && token.value === '') throw new UsageError(`${token.rawName} needs a value`, name);
  }
  if (values.root === '') throw new UsageError('--root needs a value', name);

  const required = command.positionals.filter((p) => !p.startsWith('[')).length;
  const variadic = command.positionals.some((p) => p.endsWith('...]'));
  if (args.length < required || (!variadic && args.length > command.positionals.length)) {
    throw new UsageError(`${name} takes ${command.positionals.join(' ')}`, name);
  }
  // A model, value, module, symbol or workspace cannot be empty; a lookup path or prefix can.
  command.positionals.forEach((p, i) => {
    if (args[i] === '' && !/PATH|PREFIX/.test(p)) throw new UsageError(`${p.replace(/[[\]]/g, '')} is empty`, name);
  });
  let root = values.root;
  if (command.positionals[0] === '[ROOT]' && args.length) {
    if (root !== undefined && root !== args[0]) {
      throw new UsageError(`two workspaces given: --root ${root} and ${args[0]}`, name);
    }
    root = args.shift();
  }
  if (values.method !== undefined && !METHODS.includes(values.method)) {
    throw new UsageError(`unknown method ${values.method}; one of ${METHODS.join(', ')}`, name);
  }
  if (values.settings !== undefined && !/^[A-Za-z_][\w]*(\.[A-Za-z_][\w]*)*$/u.test(values.settings)) {
    throw new UsageError(`--settings ${values.settings}: expected a dotted module name such as mysite.settings`, name);
  }
  if (values.analysis !== undefined && !ANALYSES.includes(values.analysis)) {
    throw new UsageError(`unknown analysis ${values.analysis}; one of ${ANALYSES.join(', ')}`, name);
  }
  const formats = name === 'check' ? CHECK_FORMATS : FORMATS;
  if (values.format !== undefined && !formats.includes(values.format)) {
    throw new UsageError(`unknown format ${values.format}; one of ${formats.join(', ')}`, name);
  }
  if (name === 'members' && !RECEIVERS.includes(args[1])) {
    throw new UsageError(`unknown receiver ${args[1]}; one of ${RECEIVERS.join(', ')}`, name);
  }
  const analysis = { analysis: values.analysis ?? 'django', pythonPaths: values['python-path'] ?? [],
    ...(values.settings ? { settingsModule: values.settings } : {}) };
  return { kind: 'run', command: name, values, args, root: root ?? process.cwd(), analysis };
}

module.exports = { parseCommandLine, USAGE, commandHelp, usageLine, COMMANDS };
