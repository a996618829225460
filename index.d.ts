// Type declarations of the ormsight addon: twenty-four functions. JSON documents are Buffers
// of compact UTF-8 JSON; decode them with `JSON.parse(buf.toString('utf8'))` and type the
// result with the interfaces below. Operations' own failures are returned (not thrown) as
// `OrmsightError` values; wrong argument types are thrown.

/// <reference types="node" />

/** An Error with a Node-API status name as `code` ("GenericFailure", "InvalidArg", ...). */
export interface OrmsightError extends Error {
  code: string;
}

/** A Buffer holding one compact JSON document whose parsed value is `T`. */
export type JsonDocument<T> = Buffer & { readonly __json?: T };

export interface InitSummary {
  root: string;
  modelCount: number;
  fieldCount: number;
  edgeCount: number;
  elapsedMs: number;
  rebuilt: boolean;
  source: 'ast' | 'cache' | 'surface';
  parsedFileCount: number;
  parseFailureCount: number;
  directModelCount: number;
  expandedModelCount: number;
}

export interface StateInfo {
  initialized: boolean;
  root?: string;
  modelCount: number;
  fieldCount: number;
  /** Milliseconds since the Unix epoch, in decimal digits. */
  builtAtMs: string;
  /** Present only for a state of the django analysis. */
  analysis?: 'django';
  /** Django analysis: what could not be resolved (settings, apps, bases, relation targets), one line each. */
  problems?: string[];
}

/**
 * How a state is analysed. "declared" (the default) reads each model class body on its own;
 * "django" registers what django.setup() would: installed apps and their labels, abstract,
 * multi-table and proxy inheritance, implicit primary keys, `<fk>_id` attributes, reverse
 * relations by related_name/related_query_name, managers and querysets, with libraries read
 * from virtual environments inside the workspace and from `pythonPaths`. Every query export
 * then answers as Django would. Unknown keys and other values are thrown.
 */
export interface AnalysisOptions {
  analysis?: 'declared' | 'django';
  /** Directories of installed packages (site-packages); used by the django analysis only. */
  pythonPaths?: string[];
  /**
   * The Django settings module (dotted, e.g. "mysite.settings"); without it the django analysis
   * finds it as Django's tools do (manage.py, wsgi.py/asgi.py, the pytest configuration).
   */
  settingsModule?: string;
}

export interface SourceSnapshot {
  root: string;
  fingerprint: string;
  entries: Array<{ relativePath: string; size: number; mtimeNs: string; fingerprint: string }>;
  directoryFingerprints: Array<[directory: string, fingerprint: string]>;
}

export interface CacheBlob {
  metadata: Buffer;
  payload: Buffer;
}

// ---- module facts and static index ----------------------------------------------------------

export interface SymbolLocation {
  filePath: string;
  line: number;
  column: number;
}

export interface ImportBinding {
  module: string;
  symbol: string | null;
  alias: string;
  isStar: boolean;
}

export interface ModelCandidate {
  appLabel: string;
  objectName: string;
  label: string;
  module: string;
  filePath: string;
  line: number;
  column: number;
  isAbstract: boolean;
  baseClassRefs: string[];
  source: string;
}

export interface PendingField {
  modelLabel: string;
  modelModule: string;
  appLabel: string;
  name: string;
  filePath: string;
  line: number;
  column: number;
  fieldCallRef: string;
  fieldKind: string;
  isRelation: boolean;
  relatedModelRefKind: 'string' | 'name' | null;
  relatedModelRefValue: string | null;
  relatedName: string | null;
  relatedQueryName: string | null;
}

export type MethodKind = 'method' | 'async_method' | 'property' | 'classmethod' | 'staticmethod' | 'cached_property';

export interface ModelMethod {
  modelLabel: string;
  name: string;
  filePath: string;
  line: number;
  column: number;
  kind: MethodKind;
  returnAnnotation: string | null;
}

export interface ModuleFacts {
  moduleName: string;
  filePath: string;
  isPackageInit: boolean;
  definedSymbols: string[];
  symbolDefinitions: Array<[name: string, location: SymbolLocation]>;
  importBindings: ImportBinding[];
  explicitAll: string[] | null;
  modelCandidates: ModelCandidate[];
  pendingFields: PendingField[];
  classBaseRefs: Array<[className: string, baseRefs: string[]]>;
  fieldClassNames: string[];
  fieldAliases: Array<[alias: string, fieldClassName: string]>;
  methods: ModelMethod[];
}

export interface FieldEntry {
  modelLabel: string;
  name: string;
  filePath: string;
  line: number;
  column: number;
  fieldKind: string;
  isRelation: boolean;
  relationDirection: 'forward' | 'reverse' | null;
  relatedModelLabel: string | null;
  declaredModelLabel: string | null;
  relatedName: string | null;
  relatedQueryName: string | null;
  source: 'static' | 'surface' | 'synthetic' | 'related_query_alias';
}

export interface StaticIndex {
  modelCandidates: ModelCandidate[];
  fields: FieldEntry[];
  modules: ModuleFacts[];
  methods: ModelMethod[];
}

// ---- queries ----------------------------------------------------------------------------------

/** `filePath`, `line` and `column` are null when the module is not in the workspace. */
export type ModuleResolution =
  | { requestedModule: string; resolved: true; filePath: string; line: number; column: number }
  | { requestedModule: string; resolved: false; filePath: null; line: null; column: null };

export interface ExportOrigin {
  requestedModule: string;
  symbol: string;
  resolved: boolean;
  originModule: string | null;
  originSymbol: string | null;
  originFilePath: string | null;
  originLine: number | null;
  originColumn: number | null;
  viaModules: string[];
  resolutionKind: string;
}

export type ReceiverKind = 'manager' | 'related_manager' | 'queryset' | 'instance' | 'model_class';

export interface OrmMember {
  name: string;
  memberKind: 'method' | 'field' | 'relation' | 'reverse_relation' | 'manager' | 'property' | 'classmethod' | 'staticmethod';
  modelLabel: string;
  receiverKind: string;
  detail: string;
  source: string;
  returnKind: string | null;
  returnModelLabel: string | null;
  managerName: string | null;
  filePath: string | null;
  line: number | null;
  column: number | null;
  fieldKind: string | null;
  isRelation: boolean;
  signature: string | null;
}

export interface OrmMemberCompletions {
  items: OrmMember[];
  resolved: true;
  receiverKind: string;
  modelLabel: string;
  managerName?: string;
}

export interface LookupSegment {
  column: number | null;
  fieldKind: string;
  fieldPath: string | null;
  filePath: string | null;
  isRelation: boolean;
  line: number | null;
  lookupOperator: string | null;
  modelLabel: string;
  name: string;
  relatedModelLabel: string | null;
  relationDirection: string | null;
  source: string | null;
}

export interface TerminalType {
  isTransformed: boolean;
  /** Present only when the path ends in a lookup operator, like `operandPythonType`. */
  lookupOperator?: string;
  operandPythonType?: string;
  outputFieldKind: string;
  pythonType: string;
}

export type LookupResolution =
  | {
      baseModelLabel: string;
      lookupOperator: string | null;
      resolved: true;
      resolvedSegments: LookupSegment[];
      /** null only for the django analysis's order_by("?"), which names no field. */
      target: LookupSegment | null;
      terminalType: TerminalType | null;
    }
  | {
      /** Django analysis: Django's own message for the failure. */
      message?: string;
      missingSegment: string | null;
      /** many_valued_relation and unresolved_target come from the django analysis only. */
      reason:
        | 'empty'
        | 'segment_not_found'
        | 'non_relation_intermediate'
        | 'unknown_lookup'
        | 'relation_required'
        | 'many_valued_relation'
        | 'unresolved_target';
      resolved: false;
      resolvedSegments: LookupSegment[] | null;
    };

export interface LookupCompletionItem {
  name: string;
  modelLabel: string;
  relatedModelLabel?: string;
  filePath?: string;
  line?: number;
  column?: number;
  fieldKind: string;
  isRelation: boolean;
  fieldPath?: string;
  relationDirection?: string;
  source: string;
  lookupOperator?: string;
}

export interface LookupCompletions {
  items: LookupCompletionItem[];
  resolved: boolean;
  reason?: string;
  currentModelLabel?: string;
  truncated: false;
}

export interface RelationTarget {
  appLabel: string;
  objectName: string;
  label: string;
  module: string;
  importPath: string;
  source: string;
  fieldNames: string[];
  relationNames: string[];
  reverseRelationNames: string[];
  managerNames: string[];
  filePath: string;
  line: number | null;
  column: number | null;
}

export type RelationTargetResolution =
  | { matchKind: string; resolved: true; target: RelationTarget }
  | { candidates?: RelationTarget[]; reason: string; resolved: false };

/** Surface index: model label -> receiver kind -> member name -> [returnKind, model, memberKind, fieldKind]. */
export type SurfaceIndex = Record<string, Partial<Record<ReceiverKind, Record<string, [string, string, string, string | null]>>>>;

/** Receiver kinds of call sites and member accesses; `model_class` only in a context answer. */
export type CallSiteReceiver = 'manager' | 'queryset' | 'instance' | 'related_manager';

/** Which lookup rules apply to a path found at a call site. */
export type CallSiteLookupMethod =
  | 'filter' | 'order_by' | 'values' | 'values_list' | 'only' | 'defer' | 'select_related'
  | 'prefetch_related' | 'distinct' | 'latest' | 'earliest' | 'in_bulk' | 'create' | 'update'
  | 'defaults' | 'aggregate' | 'annotate' | 'F';

export type CallSiteLookupForm = 'keyword' | 'string' | 'Q' | 'F' | 'Prefetch';

/** A range: line 1-based, column 0-based in Unicode characters. */
export interface SourceRange {
  line: number;
  column: number;
  endLine: number;
  endColumn: number;
}

export interface CallSiteLookup extends SourceRange {
  path: string;
  lookupMethod: CallSiteLookupMethod;
  form: CallSiteLookupForm;
}

/** One ORM call on a receiver of certain model; the range is the method name's. */
export interface CallSite extends SourceRange {
  model: string;
  receiver: CallSiteReceiver;
  manager: string | null;
  method: string;
  annotations: string[];
  expectsFieldError: boolean;
  lookups: CallSiteLookup[];
}

/** An attribute access on a manager or queryset of certain model (`Post.objects.filtr`). */
export interface CallSiteMember extends SourceRange {
  model: string;
  receiver: 'manager' | 'queryset';
  manager: string | null;
  name: string;
}

export interface OrmCallSites {
  module: string | null;
  syntaxError?: { line: number; column: number; message: string };
  sites: CallSite[];
  members: CallSiteMember[];
}

export type OrmContext =
  | (SourceRange & {
      kind: 'lookup'; model: string; receiver: CallSiteReceiver; manager: string | null; method: string;
      lookupMethod: CallSiteLookupMethod; form: CallSiteLookupForm; path: string; prefix: string; annotations: string[];
    })
  | (SourceRange & {
      kind: 'member'; model: string; receiver: CallSiteReceiver | 'model_class'; manager: string | null;
      name: string; prefix: string;
    })
  | (SourceRange & { kind: 'relation_target'; text: string; prefix: string });

// ---- the exports ------------------------------------------------------------------------------

export function hello(name: string): string;
export function nativeDrop(): undefined;
/** A root that does not exist or is not a directory is a returned error naming the root. */
export function nativeInit(root: string, force?: boolean | null, options?: AnalysisOptions | null): InitSummary | OrmsightError;
export function nativeVersion(): string;
export function loadCacheBlob(path: string): CacheBlob | null | OrmsightError;
export function saveCacheBlob(path: string, metadata: Buffer, payload: Buffer): undefined | OrmsightError;
export function fileFingerprint(relativePath: string, size: number, mtimeNs: string): string | OrmsightError;
export function nativeStateInfo(): StateInfo;
export function parseModuleJson(root: string, filePath: string): JsonDocument<ModuleFacts> | null;
export function workspaceCacheDir(baseDir: string, root: string): string;
export function cacheSchemaVersion(): number;
export function nativeResolveModule(moduleName: string): JsonDocument<ModuleResolution | null> | null | OrmsightError;
export function snapshotPythonSources(root: string, extraRoots?: string[] | null): SourceSnapshot;
export function buildStaticIndexJson(root: string, files: string[]): JsonDocument<StaticIndex> | OrmsightError;
/** With the django analysis the document records the Django registry instead of member surfaces. */
export function buildSurfaceIndexJson(root: string, options?: AnalysisOptions | null): JsonDocument<SurfaceIndex> | OrmsightError;
/** The options must name the analysis the surface was built with; a mismatch is a returned error. */
export function nativeInitFromSurface(root: string, surfaceIndex: Buffer, options?: AnalysisOptions | null): InitSummary | OrmsightError;
export function nativeEnsureAstModules(root: string): Promise<boolean>;
export function nativeResolveOrmMember(
  modelLabel: string, receiverKind: ReceiverKind | string, memberName: string, managerName?: string | null,
): JsonDocument<OrmMember | null> | null | OrmsightError;
export function nativeResolveLookupPath(modelLabel: string, path: string, method: string): JsonDocument<LookupResolution> | null | OrmsightError;
export function nativeListRelationTargets(prefix?: string | null): JsonDocument<RelationTarget[]> | null | OrmsightError;
export function nativeResolveExportOrigin(moduleName: string, symbolName: string): JsonDocument<ExportOrigin | null> | null | OrmsightError;
export function nativeResolveRelationTarget(value: string): JsonDocument<RelationTargetResolution> | null | OrmsightError;
export function nativeListOrmMemberCompletions(
  modelLabel: string, receiverKind: ReceiverKind | string, prefix?: string | null, managerName?: string | null,
): JsonDocument<OrmMemberCompletions> | null | OrmsightError;
export function nativeListLookupPathCompletions(modelLabel: string, prefix: string, method: string): JsonDocument<LookupCompletions> | null | OrmsightError;
/**
 * The ORM call sites of one module, as a JSON string (OrmCallSites), from `text` or, when it
 * is absent, the file read from disk. `null` when no state is installed. Throws for argument
 * errors (naming the argument) and for a file that cannot be read.
 */
export function nativeOrmCallSites(filePath: string, text?: string | null): string | null;
/**
 * What the position stands in, as a JSON string: an OrmContext, or `null` (JSON) when nothing
 * ORM-related; works on text that does not parse. `null` (the value) when no state is
 * installed. Throws for argument errors (line from 1, column from 0, whole numbers).
 */
export function nativeOrmContextAt(filePath: string, text: string, line: number, column: number): string | null;
