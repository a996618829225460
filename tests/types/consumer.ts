// A small extension-like consumer: it must type-check against index.d.ts.
import * as ormsight from '../../index';
import type {
  InitSummary, LookupResolution, ModuleResolution, OrmCallSites, OrmContext, OrmMemberCompletions, OrmsightError,
} from '../../index';

function isError(value: unknown): value is OrmsightError {
  return value instanceof Error;
}

export async function warmStart(root: string, cached: Buffer | null): Promise<number> {
  const summary: InitSummary | OrmsightError = cached
    ? ormsight.nativeInitFromSurface(root, cached)
    : ormsight.nativeInit(root);
  if (isError(summary)) return -1;
  const merged: boolean = await ormsight.nativeEnsureAstModules(root);
  const django = ormsight.nativeInit('.', false, { analysis: 'django', pythonPaths: ['/venv/lib/python3.12/site-packages'] });
  if (!isError(django) && ormsight.nativeStateInfo().analysis === 'django') ormsight.nativeStateInfo().problems?.forEach(String);
  const doc = ormsight.nativeResolveLookupPath('blog.Post', 'author__name', 'filter');
  if (doc === null || isError(doc)) return 0;
  const result = JSON.parse(doc.toString('utf8')) as LookupResolution;
  if (result.resolved) {
    const operator: string | null = result.lookupOperator;
    void operator;
    // The terminal type leaves the operator keys out when there is no operator.
    const operand: string | undefined = result.terminalType?.operandPythonType;
    const terminalOperator: string | undefined = result.terminalType?.lookupOperator;
    void operand;
    void terminalOperator;
  } else {
    const reason:
      | 'empty'
      | 'segment_not_found'
      | 'non_relation_intermediate'
      | 'unknown_lookup'
      | 'relation_required'
      | 'many_valued_relation'
      | 'unresolved_target' = result.reason;
    const message: string | undefined = result.message;
    void reason;
    void message;
  }
  const moduleDoc = ormsight.nativeResolveModule('blog.models');
  if (moduleDoc !== null && !isError(moduleDoc)) {
    const module = JSON.parse(moduleDoc.toString('utf8')) as ModuleResolution | null;
    // Found: a file and a position; not found: nulls, always present.
    const where: string | null = module === null ? null : module.resolved ? `${module.filePath}:${module.line}` : module.filePath;
    void where;
  }
  const members = ormsight.nativeListOrmMemberCompletions('blog.Post', 'manager', 'fi');
  if (members !== null && !isError(members)) {
    const list = JSON.parse(members.toString()) as OrmMemberCompletions;
    list.items.forEach((m) => m.returnKind?.toUpperCase());
  }
  const sites = ormsight.nativeOrmCallSites(`${root}/blog/views.py`, null);
  if (sites !== null) {
    const doc = JSON.parse(sites) as OrmCallSites;
    doc.sites.forEach((site) => site.lookups.forEach((l) => `${l.lookupMethod}:${l.path}`.length));
  }
  const context = ormsight.nativeOrmContextAt(`${root}/blog/views.py`, 'Post.objects.fil', 1, 16);
  if (context !== null) {
    const at = JSON.parse(context) as OrmContext | null;
    if (at?.kind === 'lookup') void at.lookupMethod;
  }
  const snapshot = ormsight.snapshotPythonSources(root, null);
  const fp: string | OrmsightError = ormsight.fileFingerprint(snapshot.entries[0].relativePath, 1, '0');
  void fp;
  return summary.modelCount + (merged ? 1 : 0) + ormsight.cacheSchemaVersion();
}
