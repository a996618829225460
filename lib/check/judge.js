'use strict';
// Turns the ORM call sites of one module into findings, asking the engine how each lookup
// path resolves. The rule it keeps above all: a lookup that Django accepts is never reported.
// Where the engine's answer is not certain (a custom manager method, an annotation, a name
// Django resolves at run time such as `pk` or an attname) the lookup is passed over.
const path = require('node:path');
const { suggestion } = require('./suggest.js');
const { toUtf16 } = require('./positions.js');

// The engine's rules for each method a lookup can sit in.
const ENGINE_METHOD = {
  latest: 'order_by', earliest: 'order_by', distinct: 'order_by', order_by: 'order_by',
  values: 'values', values_list: 'values', only: 'only', defer: 'defer',
  select_related: 'select_related', prefetch_related: 'prefetch_related',
  // Expressions (F('author__name'), Count('comments')) traverse like values().
  F: 'values', annotate: 'values', aggregate: 'values',
};
// Keywords that name one field of the model itself (Model(**kwargs), update(), in_bulk()).
const FIELD_NAME_METHODS = new Set(['create', 'update', 'defaults', 'in_bulk']);
const EXPRESSION_METHODS = new Set(['F', 'annotate', 'aggregate']);

// Public attributes of Django's Manager and QuerySet that are data or plumbing, not ORM
// methods the engine lists; using them is valid.
const PLAIN_ATTRIBUTES = new Set(['model', 'query', 'db', 'ordered', 'name', 'auto_created', 'creation_counter',
  'use_in_migrations', 'check', 'deconstruct', 'db_manager', 'contribute_to_class', 'from_queryset',
  'as_manager', 'resolve_expression', 'explain',
  // What related managers keep of the relation they stand for.
  'instance', 'core_filters', 'field', 'through', 'source_field_name', 'target_field_name', 'symmetrical',
  'related_val', 'query_field_name', 'prefetch_cache_name', 'source_field', 'target_field', 'pk_field_names']);
// The methods of Django's QuerySet that hand a method's keywords on: a queryset class that
// overrides one may rewrite the keywords before Django reads them (a polymorphic queryset
// turns `Model___field` and `instance_of=` into lookups), so Django's rules do not judge them.
const FILTER_ROUTES = ['_filter_or_exclude', '_filter_or_exclude_inplace'];
const KEYWORD_ROUTES = new Map([
  ...['filter', 'exclude', 'get', 'get_or_create', 'update_or_create'].map((m) => [m, FILTER_ROUTES]),
  ['values', ['_values']], ['values_list', ['_values']],
]);
// The engine's answer for a name whose existence is not known (an open set, a field of unknown
// kind): never a finding.
const NOT_KNOWN = 'not_known';

function parse(buffer) {
  if (buffer === null || buffer === undefined) return null;
  if (buffer instanceof Error) throw buffer;
  return JSON.parse(buffer.toString('utf8'));
}

const quote = (s) => `'${s}'`;
const suffix = (s) => (s ? ` (did you mean ${quote(s)}?)` : '');

function createJudge(addon, { faithful = false, root = null } = {}) {
  const memo = new Map();
  // The did-you-mean of the finding being made, handed to it as its `suggestion`.
  let lastHint = null;
  const hint = (wanted, names) => {
    lastHint = suggestion(wanted, names);
    return suffix(lastHint?.to);
  };
  const cached = (key, compute) => {
    if (!memo.has(key)) memo.set(key, compute());
    return memo.get(key);
  };
  const resolve = (model, path, method) => cached(`r\0${model}\0${path}\0${method}`,
    () => parse(addon.nativeResolveLookupPath(model, path, method)));
  const complete = (model, prefix, method) => cached(`c\0${model}\0${prefix}\0${method}`,
    () => parse(addon.nativeListLookupPathCompletions(model, prefix, method))?.items ?? []);
  const member = (model, receiver, name, manager) => cached(`m\0${model}\0${receiver}\0${name}\0${manager ?? ''}`,
    () => parse(addon.nativeResolveOrmMember(model, receiver, name, manager ?? null)));
  // Module facts of a model's file, parsed once for all the models it holds.
  const factsOf = (file) => cached(`f\0${file}`, () => parse(addon.parseModuleJson(root, path.resolve(root, file))));
  const memberList = (model, receiver, manager) => cached(`l\0${model}\0${receiver}\0${manager ?? ''}`,
    () => parse(addon.nativeListOrmMemberCompletions(model, receiver, '', manager ?? null)));
  const members = (model, receiver, manager) => memberList(model, receiver, manager)?.items ?? [];
  // The django analysis says when a receiver may have members it does not list.
  const membersOpen = (model, receiver, manager) => memberList(model, receiver, manager)?.complete === false;

  // Names one segment further than `segments` (fields and relations, or lookups) that start
  // like `wrong`: a slip rarely hits the first letter, and the full listing of a model with
  // every lookup of every field is large enough to dominate a check run with many findings.
  function nextNames(model, segments, method, lookups, wrong) {
    const prefix = `${segments.length ? `${segments.join('__')}__` : ''}${(wrong ?? '').slice(0, 1)}`;
    return complete(model, prefix, method)
      .filter((i) => (i.fieldKind === 'lookup_operator') === lookups)
      .map((i) => (lookups ? i.lookupOperator ?? i.name : i.name.split('__')[0]));
  }

  // Django says "Related Field got invalid lookup" for any unknown name after a relation;
  // a name that is a lookup elsewhere (the related model's key takes it) was meant as one,
  // any other name as a field of the related model.
  function isLookupName(model, segments, index) {
    const onKey = resolve(model, [...segments.slice(0, index), 'pk', segments[index]].join('__'), 'filter');
    return Boolean(onKey?.resolved);
  }

  // Lower-case names of every model: the declared fields do not list the reverse relations
  // Django names after the related model (`tag.post`), so such a name is not certainly missing.
  let lowerNames = null;
  function modelNames() {
    lowerNames ??= new Set((parse(addon.nativeListRelationTargets()) ?? []).map((t) => t.objectName.toLowerCase()));
    return lowerNames;
  }

  // An attname (`author_id`) or `pk` where a field is missing: Django takes both.
  function runtimeName(model, segments, index) {
    const name = segments[index];
    // Django adds `id` to a model without a primary key of its own; the declared fields
    // cannot tell whether one was declared.
    if (name === 'pk' || (!faithful && name === 'id')) return true;
    if (!name.endsWith('_id')) return false;
    const base = segments.slice(0, index).concat(name.slice(0, -3)).join('__');
    const r = resolve(model, base, 'values');
    const last = r?.resolved ? r.resolvedSegments[r.resolvedSegments.length - 1] : null;
    return Boolean(last?.isRelation && last.relationDirection !== 'reverse' && !/ManyToMany/.test(last.fieldKind));
  }

  // A model method, property or custom __init__ may take a keyword create() passes on.
  function initTakes(model, name) {
    return members(model, 'instance', null).some((m) => m.name === name || (m.name === '__init__' && m.source !== 'builtin'));
  }

  function fieldNameFinding(site, lk) {
    const name = lk.path;
    if (runtimeName(site.model, [name], 0) || !fieldsCertain(site.model)) return null;
    const r = resolve(site.model, name, 'values');
    if (r?.reason === NOT_KNOWN) return null;
    const one = r?.resolved && r.resolvedSegments.length === 1 && !r.lookupOperator;
    if (one && r.resolvedSegments[0].relationDirection !== 'reverse') return null;
    if (lk.lookupMethod === 'create' || lk.lookupMethod === 'defaults') {
      if (initTakes(site.model, name)) return null;
    }
    if (one) return null;  // a reverse relation named here is Django's own error message, not ours to guess
    const names = members(site.model, 'instance', null)
      .filter((m) => ['field', 'relation'].includes(m.memberKind)).map((m) => m.name);
    return { code: 'ORM001', message: `${site.model} has no field ${quote(name)}${hint(name, names)}`, segment: null };
  }

  function lookupFinding(site, lk) {
    let path = lk.path;
    let offset = 0;
    const method = ENGINE_METHOD[lk.lookupMethod] ?? 'filter';
    if (method === 'order_by') {
      if (path === '?') return null;
      if (path.startsWith('-')) {
        path = path.slice(1);
        offset = 1;
      }
    }
    if (!path) return null;
    const segments = path.split('__');
    // A name the query made itself (`n`, or a default alias such as `book__count`) starts it.
    if ((site.annotations ?? []).some((a) => path === a || path.startsWith(`${a}__`))) return null;
    const r = resolve(site.model, path, method);
    if (!r || r.resolved) return null;
    const resolved = r.resolvedSegments ?? [];
    const lastResolved = resolved[resolved.length - 1];
    const modelAt = (i) => (i === 0 ? site.model : resolved[i - 1]?.relatedModelLabel ?? resolved[i - 1]?.modelLabel);
    const expression = EXPRESSION_METHODS.has(lk.lookupMethod);
    let index = Math.max(0, segments.indexOf(r.missingSegment, Math.max(0, resolved.length - 1)));
    const at = (i) => ({ index: i, offset });

    switch (r.reason) {
      case 'segment_not_found': {
        if (runtimeName(site.model, segments, index) || !fieldsCertain(modelAt(index))) return null;
        if (!faithful && modelNames().has(segments[index])) return null;  // maybe a default reverse query name
        if (lastResolved?.isRelation && /invalid lookup/.test(r.message ?? '') && !expression && isLookupName(site.model, segments, index)) {
          // Django's "Related Field got invalid lookup": a lookup a relation does not take.
          const names = nextNames(site.model, segments.slice(0, index), method, true, segments[index]);
          return { code: 'ORM003', segment: at(index),
            message: `relation ${lastResolved.modelLabel}.${lastResolved.name} does not take the lookup ${quote(segments[index])}${hint(segments[index], names)}` };
        }
        if (method === 'prefetch_related' && members(modelAt(index), 'instance', null).some((m) => m.name === segments[index])) {
          return null;  // a property or descriptor can be prefetched through
        }
        const names = nextNames(site.model, segments.slice(0, index), method, false, segments[index]);
        return { code: 'ORM001', segment: at(index),
          message: `${modelAt(index)} has no field or relation ${quote(segments[index])}${hint(segments[index], names)}` };
      }
      case 'unknown_lookup': {
        if (expression || (!faithful && method !== 'filter')) return null;
        if (method === 'select_related') return relationFinding('ORM005', 'select_related', lastResolved, at(resolved.length - 1));
        if (method === 'prefetch_related') return relationFinding('ORM006', 'prefetch_related', lastResolved, at(resolved.length - 1));
        index = resolved.length;
        const name = segments[index] ?? r.missingSegment;
        const names = nextNames(site.model, segments.slice(0, index), method, true, name);
        const owner = lastResolved ? `${lastResolved.modelLabel}.${lastResolved.name}` : site.model;
        if (lastResolved && !lastResolved.isRelation && index < segments.length - 1) {
          // Not a transform, and more segments follow: the path meant to go through the field.
          return { code: 'ORM004', segment: at(index),
            message: `${owner} is a ${lastResolved.fieldKind}, not a relation: cannot go on to ${quote(name)}${hint(name, names)}` };
        }
        if (lastResolved?.isRelation) {
          return { code: 'ORM003', segment: at(index),
            message: `relation ${owner} does not take the lookup ${quote(name)}${hint(name, names)}` };
        }
        return { code: 'ORM002', segment: at(index),
          message: `${quote(name)} is not a lookup or transform of ${lastResolved?.fieldKind ?? 'the field'} ${owner}${hint(name, names)}` };
      }
      case 'non_relation_intermediate': {
        if (expression || (!faithful && method !== 'filter')) return null;
        if (method === 'select_related') return relationFinding('ORM005', 'select_related', lastResolved, at(resolved.length - 1));
        if (method === 'prefetch_related') return relationFinding('ORM006', 'prefetch_related', lastResolved, at(resolved.length - 1));
        const i = segments.indexOf(r.missingSegment, Math.max(0, resolved.length - 1));
        const field = lastResolved ?? { modelLabel: modelAt(i), name: r.missingSegment, fieldKind: 'field' };
        const next = segments[i + 1] ?? '';
        const names = nextNames(site.model, segments.slice(0, i + 1), method, true, next);
        return { code: 'ORM004', segment: at(i + 1),
          message: `${field.modelLabel}.${field.name} is a ${field.fieldKind}, not a relation: cannot go on to ${quote(next)}${hint(next, names)}` };
      }
      case 'relation_required':
      case 'not_a_relation':
        if (method === 'prefetch_related') return relationFinding('ORM006', 'prefetch_related', lastResolved, at(resolved.length - 1));
        if (method === 'select_related') return relationFinding('ORM005', 'select_related', lastResolved, at(resolved.length - 1));
        if (!faithful || expression) return null;
        return { code: 'ORM003', segment: at(resolved.length),
          message: `${path}: Django requires a relation here` };
      case 'many_valued_relation':
        return relationFinding('ORM005', 'select_related', lastResolved, at(resolved.length - 1), true);
      default:
        return null;
    }
  }

  function relationFinding(code, method, field, segment, manyValued = false) {
    if (!field) return null;
    const names = members(field.modelLabel, 'instance', null)
      .filter((m) => m.isRelation && (method === 'prefetch_related' || !/ManyToMany|reverse_ForeignKey/.test(m.fieldKind ?? '')))
      .map((m) => m.name);
    const what = manyValued ? `a many-valued relation (${field.fieldKind}); prefetch_related takes it` : `not a relation (${field.fieldKind})`;
    return { code, segment, message: `${method}: ${field.modelLabel}.${field.name} is ${what}${manyValued ? '' : hint(field.name, names.filter((n) => n !== field.name))}` };
  }

  // The declared-fields analysis does not know a model's managers: a model whose module
  // defines or imports a manager or queryset class of the project may have one that adds or
  // overrides methods, so nothing said about its managers and querysets is certain.
  const CUSTOM = /(Manager|QuerySet)$/;
  function customManagerSuspected(model) {
    return cached(`cm\0${model}`, () => {
      const target = parse(addon.nativeResolveRelationTarget(model));
      const file = target?.resolved ? target.target.filePath : null;
      if (!file || !root) return true;
      const facts = factsOf(file);
      if (!facts) return true;
      return facts.classBaseRefs.some(([, bases]) => bases.some((b) => CUSTOM.test(b))) ||
        facts.importBindings.some((b) => !/^django(\.|$)/.test(b.module) && CUSTOM.test(b.symbol ?? b.alias));
    });
  }

  // The declared-fields analysis sees the fields of models built on models.Model and on the
  // workspace's own models; a base from a library (AbstractUser, a mixin) may add fields it
  // cannot see, so a name missing from such a model is not certainly missing.
  function fieldsCertain(model, seen = new Set()) {
    if (faithful) return true;
    return cached(`fc\0${model}`, () => {
      if (seen.has(model)) return true;
      seen.add(model);
      const target = parse(addon.nativeResolveRelationTarget(model));
      if (!target?.resolved || !root) return false;
      const facts = factsOf(target.target.filePath);
      const bases = facts?.classBaseRefs.find(([name]) => name === target.target.objectName)?.[1];
      if (!bases) return false;
      return bases.every((base) => {
        if (/(^|\.)Model$/.test(base)) return true;
        const named = parse(addon.nativeResolveRelationTarget(base.split('.').pop()));
        return Boolean(named?.resolved) && fieldsCertain(named.target.label, seen);
      });
    });
  }

  // The called method must be Django's own for its keywords to follow Django's rules.
  function certain(site) {
    if (!faithful && customManagerSuspected(site.model)) return false;
    const m = member(site.model, site.receiver, site.method, site.manager);
    if (m === null || m.source !== 'builtin') return false;
    return (KEYWORD_ROUTES.get(site.method) ?? []).every((route) => {
      const r = member(site.model, site.receiver, route, site.manager);
      return r === null || r.source === 'builtin';
    });
  }

  // Django's own methods of a receiver kind are the same for every model: they are listed
  // once instead of resolving each access (most accesses are `.objects.filter` and the like).
  const builtins = new Map();
  function djangoMembers(receiver, model) {
    if (!builtins.has(receiver)) {
      builtins.set(receiver, new Set(members(model, receiver, null).filter((x) => x.source === 'builtin').map((x) => x.name)));
    }
    return builtins.get(receiver);
  }

  function memberFinding(m) {
    if (m.name.startsWith('_') || PLAIN_ATTRIBUTES.has(m.name) || djangoMembers(m.receiver, m.model).has(m.name)) return null;
    if (member(m.model, m.receiver, m.name, m.manager) !== null) return null;
    if (membersOpen(m.model, m.receiver, m.manager)) return null;
    if (!faithful && customManagerSuspected(m.model)) return null;
    const names = members(m.model, m.receiver, m.manager).map((x) => x.name);
    const on = m.receiver === 'manager' ? `${m.model}.${m.manager ?? 'objects'}` : `a ${m.model} ${m.receiver.replace('_', ' ')}`;
    return { code: 'ORM007', message: `${on} has no member ${quote(m.name)}${hint(m.name, names)}` };
  }

  /**
   * Findings of one module. `doc` is the engine's call-site document, `text` the module's
   * text split in lines, or a function giving them (called only when there is a finding,
   * for its UTF-16 columns). Each finding: { line, column, endLine, endColumn (characters,
   * 0-based), utf16Column, utf16EndColumn, code, message }.
   */
  function judge(doc, text, codes) {
    let lines = typeof text === 'function' ? null : text;
    const linesOf = () => (lines ??= text());
    const out = [];
    const push = (range, f, segment) => {
      if (!f || (codes && !codes.has(f.code))) return;
      let { line, column, endLine, endColumn } = range;
      if (segment && line === endLine && range.path !== undefined && endColumn - column === range.path.length) {
        // Narrow to the blamed segment when the path text is the source text itself.
        const segs = range.path.slice(segment.offset).split('__');
        if (segment.index < segs.length) {
          column += segment.offset + segs.slice(0, segment.index).reduce((n, s) => n + s.length + 2, 0);
          endColumn = column + segs[segment.index].length;
        }
      }
      out.push({ line, column, endLine, endColumn,
        utf16Column: toUtf16(linesOf()[line - 1], column), utf16EndColumn: toUtf16(linesOf()[endLine - 1], endColumn),
        code: f.code, message: f.message, ...(f.suggestion ? { suggestion: f.suggestion } : {}) });
    };
    if (doc.syntaxError) {
      const e = doc.syntaxError;
      push({ line: e.line, column: e.column, endLine: e.line, endColumn: e.column + 1 },
        { code: 'ORM000', message: `syntax error: ${e.message}` });
    }
    for (const site of doc.sites ?? []) {
      if (site.expectsFieldError) continue;
      for (const lk of site.lookups ?? []) {
        // annotate(n=Count(...)) names a new column with its keyword; only its expression holds a path.
        if (EXPRESSION_METHODS.has(lk.lookupMethod) && lk.form === 'keyword') continue;
        lastHint = null;
        const f = FIELD_NAME_METHODS.has(lk.lookupMethod) ? fieldNameFinding(site, lk) : lookupFinding(site, lk);
        if (f && lastHint) f.suggestion = lastHint;
        // Whether the method is Django's own is asked only of a site with something to report.
        if (f && certain(site)) push(lk, f, f.segment);
      }
    }
    for (const m of doc.members ?? []) {
      lastHint = null;
      const f = memberFinding(m);
      if (f && lastHint) f.suggestion = lastHint;
      push(m, f);
    }
    out.sort((a, b) => a.line - b.line || a.column - b.column || (a.code < b.code ? -1 : a.code > b.code ? 1 : 0));
    return out;
  }

  return { judge, reset: () => memo.clear() };
}

module.exports = { createJudge, ENGINE_METHOD };
