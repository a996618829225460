// The walk of the call-site pass: scopes (what each name is bound to, and how often), the
// statements in source order, and the call sites found in their expressions.
#include <algorithm>
#include <memory>

#include "features/call_sites/finder_internal.h"
#include "features/module_queries.h"

namespace ormsight::call_sites {

using namespace python;

namespace {

// Compares only the last name, so `FieldError`, `exceptions.FieldError` and a tuple such as
// `(ValueError, FieldError)` all match. A null expression gives false, which lets callers pass an
// optional value as it is.
bool isFieldErrorRef(const Expr* e) {
  if (!e) return false;
  if (e->kind == ExprKind::Name) return static_cast<const NameExpr*>(e)->id == "FieldError";
  if (e->kind == ExprKind::Attribute) return static_cast<const AttributeExpr*>(e)->attr == "FieldError";
  if (e->kind == ExprKind::Tuple) {
    for (const Expr* x : static_cast<const SequenceExpr*>(e)->elts) {
      if (isFieldErrorRef(x)) return true;
    }
  }
  return false;
}

// self.assertRaises(FieldError...), self.assertRaisesMessage(FieldError, ...),
// pytest.raises(FieldError): lookups under them are written to fail on purpose.
bool expectsFieldError(const Expr* e) {
  if (!e || e->kind != ExprKind::Call) return false;
  auto* c = static_cast<const CallExpr*>(e);
  std::string_view name = calleeName(c);
  if (name != "assertRaises" && name != "assertRaisesMessage" && name != "assertRaisesRegex" &&
      name != "raises") {
    return false;
  }
  // A positional argument settles the answer alone. The `expected_exception` keyword is looked at
  // only when there are no positional arguments.
  if (!c->args.empty()) return isFieldErrorRef(c->args[0]);
  for (const Keyword& k : c->keywords) {
    if (k.name == "expected_exception") return isFieldErrorRef(k.value);
  }
  return false;
}

// Matches a bare name only: `@staticmethod` is found, while a dotted decorator or one that is
// called is not.
bool hasDecorator(const FunctionDefStmt* f, std::string_view name) {
  for (const Expr* d : f->decorators) {
    if (d->kind == ExprKind::Name && static_cast<const NameExpr*>(d)->id == name) return true;
  }
  return false;
}

}  // namespace

// The last name of what is called: `self.assertRaises(...)` gives `assertRaises`. A callee that is
// neither a name nor an attribute, as in `f()()`, gives an empty view, which equals none of the
// names callers compare it with.
std::string_view calleeName(const CallExpr* c) {
  if (c->func->kind == ExprKind::Name) return static_cast<const NameExpr*>(c->func)->id;
  if (c->func->kind == ExprKind::Attribute) return static_cast<const AttributeExpr*>(c->func)->attr;
  return {};
}

// Null-tolerant cast: gives the node only if it is a string constant, and nullptr for other
// constants and expressions.
const ConstantExpr* asString(const Expr* e) {
  if (!e || e->kind != ExprKind::Constant) return nullptr;
  auto* c = static_cast<const ConstantExpr*>(e);
  return c->constant == ConstantKind::String ? c : nullptr;
}

Finder::Finder(std::string_view source, const ModuleContext& context, const engine::NativeState& state,
               const ManagerTable* managers, std::vector<Probe>* probes)
    : src_(source),
      context_(context),
      state_(state),
      index_(modelIndexOf(state)),
      exportCache_(exportTableCacheOf(state)),
      managers_(managers),
      probes_(probes) {}

// Two passes over the module. The bindings are counted first because bindOnce needs the final
// count of a name when it meets the first assignment to it; counting during the walk would type a
// name that is bound again further down. The results are moved out at the end, so a Finder serves
// one run.
CallSites Finder::run(const Module& module) {
  countBindings(module.body, moduleScope_);
  WalkContext ctx;
  ctx.scope = &moduleScope_;
  visitBody(module.body, ctx);
  // The walk records an outer call before the calls inside it: in
  // `A.objects.filter(x=1).exclude(y=2)` the `exclude` site comes before the `filter` site, though
  // it begins later. Sorting has to wait until the walk is over, since WalkContext refers to sites
  // by their index in out_.sites.
  auto byBegin = [](const auto& a, const auto& b) { return a.begin < b.begin; };
  std::stable_sort(out_.sites.begin(), out_.sites.end(), byBegin);
  std::stable_sort(out_.members.begin(), out_.members.end(), byBegin);
  for (CallSite& site : out_.sites) std::stable_sort(site.lookups.begin(), site.lookups.end(), byBegin);
  return std::move(out_);
}

// ---- bindings -----------------------------------------------------------------------------

void Finder::countTarget(const Expr* t, Scope& scope) {
  // Past the depth limit the rest of the tree is skipped without an error, which keeps deeply
  // nested source from exhausting the stack. The other recursive walks here have the same guard.
  Deeper deeper(walkDepth_, kMaxWalkDepth);
  if (!deeper.ok) return;
  // Unpacking counts each name in it: `a, (b, *c) = v` adds one to a, b and c. Attribute and
  // subscript targets such as `self.x` or `d[k]` bind no name in the scope and fall through to the
  // default.
  switch (t->kind) {
    case ExprKind::Name: ++scope.bindings[static_cast<const NameExpr*>(t)->id]; break;
    case ExprKind::Tuple: case ExprKind::List:
      for (const Expr* x : static_cast<const SequenceExpr*>(t)->elts) countTarget(x, scope);
      break;
    case ExprKind::Starred: countTarget(static_cast<const StarredExpr*>(t)->value, scope); break;
    default: break;
  }
}

// Assignment expressions bind in the enclosing function, even inside comprehensions.
void Finder::countWalrus(const Expr* e, Scope& scope) {
  Deeper deeper(walkDepth_, kMaxWalkDepth);
  if (!deeper.ok) return;
  // Callers pass optional parts, such as the value of a return or of an annotated name, without
  // testing them.
  if (!e) return;
  switch (e->kind) {
    case ExprKind::Call: {
      auto* c = static_cast<const CallExpr*>(e);
      countWalrus(c->func, scope);
      for (const Expr* a : c->args) countWalrus(a, scope);
      for (const Keyword& k : c->keywords) countWalrus(k.value, scope);
      break;
    }
    case ExprKind::Attribute: countWalrus(static_cast<const AttributeExpr*>(e)->value, scope); break;
    case ExprKind::Tuple: case ExprKind::List:
      for (const Expr* x : static_cast<const SequenceExpr*>(e)->elts) countWalrus(x, scope);
      break;
    case ExprKind::Subscript:
      countWalrus(static_cast<const SubscriptExpr*>(e)->value, scope);
      countWalrus(static_cast<const SubscriptExpr*>(e)->slice, scope);
      break;
    case ExprKind::Starred: countWalrus(static_cast<const StarredExpr*>(e)->value, scope); break;
    case ExprKind::Other: {
      auto* o = static_cast<const OtherExpr*>(e);
      // BinOp keeps its operands in left and right and has no list of parts, so it must be dealt
      // with before the cast to NestedExpr below.
      if (o->other == OtherExprKind::BinOp) {
        countWalrus(static_cast<const BinOpExpr*>(e)->left, scope);
        countWalrus(static_cast<const BinOpExpr*>(e)->right, scope);
        break;
      }
      if (o->other == OtherExprKind::Lambda) break;  // its own scope
      auto parts = static_cast<const NestedExpr*>(e)->parts;
      // The first part of `(n := value)` is its target. The loop then walks that part again, which
      // adds nothing, since a bare name falls to the default case.
      if (o->other == OtherExprKind::NamedExpr && !parts.empty()) countTarget(parts[0], scope);
      for (const Expr* x : parts) countWalrus(x, scope);
      break;
    }
    default: break;
  }
}

// Counts how often each name is bound in one scope. Bodies of if, for, with and the like are
// entered with the same scope, as Python has no block scope: `qs = A` under an if and `qs = B`
// under its else give qs a count of 2. A function or class adds only its own name; a function's
// body is counted by visitFunction into a new scope.
void Finder::countBindings(Span<const Stmt*> body, Scope& scope) {
  Deeper deeper(walkDepth_, kMaxWalkDepth);
  if (!deeper.ok) return;
  for (const Stmt* s : body) {
    switch (s->kind) {
      case StmtKind::FunctionDef: ++scope.bindings[static_cast<const FunctionDefStmt*>(s)->name]; break;
      case StmtKind::ClassDef: ++scope.bindings[static_cast<const ClassDefStmt*>(s)->name]; break;
      case StmtKind::Assign: {
        auto* a = static_cast<const AssignStmt*>(s);
        for (const Expr* t : a->targets) countTarget(t, scope);
        // `x = v` is counted here as well as in bindings, while `x = y = v` and `x, y = v` are
        // counted in bindings only.
        if (a->targets.size == 1 && a->targets[0]->kind == ExprKind::Name) {
          ++scope.plainAssigns[static_cast<const NameExpr*>(a->targets[0])->id];
        }
        countWalrus(a->value, scope);
        break;
      }
      case StmtKind::If: {
        auto* i = static_cast<const IfStmt*>(s);
        countWalrus(i->test, scope);
        countBindings(i->body, scope);
        countBindings(i->orelse, scope);
        break;
      }
      case StmtKind::Import: case StmtKind::ImportFrom: recordImport(s, scope); break;
      case StmtKind::Other: {
        auto* o = static_cast<const OtherStmt*>(s);
        switch (o->other) {
          case OtherStmtKind::Expr: countWalrus(static_cast<const ExprStmt*>(s)->value, scope); break;
          case OtherStmtKind::Return: countWalrus(static_cast<const ReturnStmt*>(s)->value, scope); break;
          // `x += v` rebinds the name, so it counts like an assignment: `x = v` followed by `x +=
          // w` leaves x at 2, and x is no longer taken as a name with a single value.
          case OtherStmtKind::AugAssign: countTarget(static_cast<const AugAssignStmt*>(s)->target, scope); break;
          case OtherStmtKind::AnnAssign: {
            auto* a = static_cast<const AnnAssignStmt*>(s);
            countTarget(a->target, scope);
            countWalrus(a->value, scope);
            break;
          }
          case OtherStmtKind::For: case OtherStmtKind::AsyncFor: {
            auto* f = static_cast<const ForStmt*>(s);
            countTarget(f->target, scope);
            countWalrus(f->iter, scope);
            break;
          }
          case OtherStmtKind::With: case OtherStmtKind::AsyncWith:
            for (const WithItem& w : static_cast<const WithStmt*>(s)->items) {
              countWalrus(w.context, scope);
              if (w.target) countTarget(w.target, scope);
            }
            break;
          // `del x` also counts as a binding, so a name that is assigned once and then deleted
          // stands at 2.
          case OtherStmtKind::Delete:
            for (const Expr* t : static_cast<const ExprListStmt*>(s)->exprs) countTarget(t, scope);
            break;
          case OtherStmtKind::While: case OtherStmtKind::Raise: case OtherStmtKind::Assert:
          case OtherStmtKind::Try: case OtherStmtKind::TryStar: case OtherStmtKind::Match:
            for (const Expr* x : static_cast<const ExprListStmt*>(s)->exprs) countWalrus(x, scope);
            // Names bound by `except ... as name`, match captures and global/nonlocal are not
            // in the tree: a name they bind may still count once. Such a name is typed only
            // from an ORM expression assigned to it, which these forms cannot hide.
            break;
          default: break;
        }
        countBindings(o->body, scope);
        break;
      }
    }
  }
}

void Finder::recordImport(const Stmt* s, Scope& scope) {
  if (s->kind == StmtKind::Import) {
    for (const ImportAlias& a : static_cast<const ImportStmt*>(s)->names) {
      // `import a.b as c` binds c to the module `a.b`, whereas plain `import a.b` binds only `a`,
      // to the top package. Without a dot, find gives npos and substr keeps the whole name.
      if (!a.asname.empty()) {
        ++scope.bindings[a.asname];
        scope.imports[a.asname] = ImportTarget{{}, std::string(a.name)};
      } else {
        std::string_view first = a.name.substr(0, a.name.find('.'));
        ++scope.bindings[first];
        scope.imports[first] = ImportTarget{{}, std::string(first)};
      }
    }
    return;
  }
  auto* f = static_cast<const ImportFromStmt*>(s);
  std::string module = absoluteModule(f->level, f->module);
  if (module.empty()) return;
  for (const ImportAlias& a : f->names) {
    // A star import names nothing that could be counted, so only its module is kept, in source
    // order.
    if (a.name == "*") {
      scope.starModules.push_back(module);
      continue;
    }
    std::string_view bound = a.asname.empty() ? a.name : a.asname;
    ++scope.bindings[bound];
    // An import that can't be resolved still stores an empty target. This replaces the target of
    // an earlier import of the same name, which would otherwise wrongly stay in force.
    std::optional<ImportTarget> target = resolveSymbol(module, a.name);
    scope.imports[bound] = target ? std::move(*target) : ImportTarget{};
  }
}

// ---- statements ---------------------------------------------------------------------------

void Finder::bindOnce(const Expr* target, std::optional<OrmType> type, const WalkContext& ctx) {
  // Records the type of a value bound to a plain name; other targets are ignored. An empty type is
  // meaningful here: it says that the name now holds something unknown, which can spoil a type
  // agreed on earlier.
  if (!target || target->kind != ExprKind::Name) return;
  std::string_view id = static_cast<const NameExpr*>(target)->id;
  // Probes see the type of each binding that reaches this point, before the checks on class bodies
  // and counts. The last one wins, and an empty type overwrites an earlier one.
  if (probes_) {
    for (Probe& p : *probes_) {
      if (id == p.name) p.type = type;
    }
  }
  // A class body's names are class attributes (ClassInfo), not names of the scope around it.
  if (ctx.cls) return;
  auto count = ctx.scope->bindings.find(id);
  // In a Django project a name bound several times can still be typed, if the bindings that arrive
  // here agree on receiver, model and manager. `qs = A.objects.filter(...)` followed by `qs =
  // qs.exclude(...)` keeps a queryset of A. In other projects such a name goes on to the check for
  // a single binding and gets no type.
  if (count != ctx.scope->bindings.end() && count->second > 1 && state_.isDjango()) {
    Scope::Agreed& a = ctx.scope->agreed[id];
    if (a.poisoned) return;
    // One unknown or differing type poisons the name for the rest of the scope. The flag has to
    // stay set, or the next typed binding would look like the first one and be accepted.
    if (!type || (a.type && (a.type->receiver != type->receiver || a.type->model != type->model ||
                             a.type->manager != type->manager))) {
      a.poisoned = true;
      a.type.reset();
      return;
    }
    if (!a.type) {
      a.type = std::move(type);
      return;
    }
    // Annotations are joined, not compared: if one branch annotates `n` and another `total`, the
    // agreed type knows both, so a lookup on either is accepted whichever branch ran.
    for (std::string& name : type->annotations) {
      if (std::find(a.type->annotations.begin(), a.type->annotations.end(), name) == a.type->annotations.end()) {
        a.type->annotations.push_back(std::move(name));
      }
    }
    return;
  }
  // With exactly one binding in the scope, no other assignment can contradict the type.
  if (!type || count == ctx.scope->bindings.end() || count->second != 1) return;
  ctx.scope->types.insert_or_assign(id, std::move(*type));
}

void Finder::visitBody(Span<const Stmt*> body, const WalkContext& ctx) {
  for (const Stmt* s : body) visitStmt(s, ctx);
}

void Finder::visitStmt(const Stmt* s, const WalkContext& ctx) {
  Deeper deeper(walkDepth_, kMaxWalkDepth);
  if (!deeper.ok) return;
  switch (s->kind) {
    case StmtKind::FunctionDef: visitFunction(static_cast<const FunctionDefStmt*>(s), ctx); return;
    case StmtKind::ClassDef: visitClass(static_cast<const ClassDefStmt*>(s), ctx); return;
    case StmtKind::Assign: {
      auto* a = static_cast<const AssignStmt*>(s);
      // The value is visited and typed before the name is bound, so in `qs = qs.filter(...)` the
      // right-hand side still sees the earlier type of qs. A chained assignment `a = b = v` types
      // neither name.
      visitExpr(a->value, ctx);
      for (const Expr* t : a->targets) visitExpr(t, ctx);
      if (a->targets.size == 1) bindOnce(a->targets[0], typeOf(a->value, ctx), ctx);
      return;
    }
    case StmtKind::If: {
      auto* i = static_cast<const IfStmt*>(s);
      visitExpr(i->test, ctx);
      visitBody(i->body, ctx);
      visitBody(i->orelse, ctx);
      return;
    }
    case StmtKind::Import: case StmtKind::ImportFrom: return;  // recorded by countBindings
    case StmtKind::Other: break;
  }
  auto* o = static_cast<const OtherStmt*>(s);
  // A copy, so that what a `with` header sets holds for its own body and not for the statements
  // after it.
  WalkContext inner = ctx;
  switch (o->other) {
    case OtherStmtKind::Expr: visitExpr(static_cast<const ExprStmt*>(s)->value, ctx); break;
    case OtherStmtKind::Return: visitExpr(static_cast<const ReturnStmt*>(s)->value, ctx); break;
    case OtherStmtKind::AugAssign:
      visitExpr(static_cast<const AugAssignStmt*>(s)->target, ctx);
      visitExpr(static_cast<const AugAssignStmt*>(s)->value, ctx);
      break;
    case OtherStmtKind::AnnAssign: {
      auto* a = static_cast<const AnnAssignStmt*>(s);
      visitExpr(a->value, ctx);
      visitExpr(a->target, ctx);
      // The annotation takes precedence; the value is typed only when the annotation says nothing
      // about the ORM.
      std::optional<OrmType> type = typeOfAnnotation(a->annotation, ctx);
      if (!type && a->value) type = typeOf(a->value, ctx);
      // A bare declaration such as `x: int` assigns nothing, so it is not passed on, as an empty
      // type would poison the name. With a value present, an unknown type is passed on, because
      // the name really does change.
      if (a->value || type) bindOnce(a->target, std::move(type), ctx);
      break;
    }
    case OtherStmtKind::For: case OtherStmtKind::AsyncFor: {
      auto* f = static_cast<const ForStmt*>(s);
      visitExpr(f->iter, ctx);
      visitExpr(f->target, ctx);
      std::optional<OrmType> iterated = typeOf(f->iter, ctx);
      // Looping over a queryset gives instances of its model. The target is bound before the body
      // is walked below, so lookups in the loop can use it.
      if (iterated && iterated->receiver == Receiver::Queryset) {
        bindOnce(f->target, OrmType{Receiver::Instance, iterated->model, {}, {}}, ctx);
      }
      break;
    }
    case OtherStmtKind::With: case OtherStmtKind::AsyncWith:
      for (const WithItem& w : static_cast<const WithStmt*>(s)->items) {
        visitExpr(w.context, ctx);
        if (w.target) visitExpr(w.target, ctx);
        // One matching item is enough to mark the whole body. The header expressions themselves
        // are visited with the unmarked context.
        if (expectsFieldError(w.context)) inner.expectsFieldError = true;
      }
      break;
    case OtherStmtKind::While: case OtherStmtKind::Raise: case OtherStmtKind::Assert:
    case OtherStmtKind::Delete: case OtherStmtKind::Try: case OtherStmtKind::TryStar:
    case OtherStmtKind::Match: case OtherStmtKind::TypeAlias:
      for (const Expr* x : static_cast<const ExprListStmt*>(s)->exprs) visitExpr(x, ctx);
      break;
    default: break;
  }
  visitBody(o->body, inner);
}

// Decorators, defaults and annotations are handled in the surrounding context, where Python
// evaluates them, before the function's own scope exists. Parameters are counted together with the
// body, so a parameter that is assigned again stands at 2 and loses the type of its annotation.
void Finder::visitFunction(const FunctionDefStmt* f, const WalkContext& ctx) {
  for (const Expr* d : f->decorators) visitExpr(d, ctx);
  for (const Parameter& p : f->params) visitExpr(p.defaultValue, ctx);
  // Each scope is allocated separately, so its address holds while scopes_ grows; child scopes and
  // walk contexts keep plain pointers to it.
  scopes_.push_back(std::make_unique<Scope>());
  Scope& scope = *scopes_.back();
  // Class bodies are not enclosing scopes of their methods.
  scope.parent = ctx.scope;
  for (const Parameter& p : f->params) ++scope.bindings[p.name];
  countBindings(f->body, scope);
  // Starts empty instead of copying ctx. With cls carried over, bindOnce would take the function's
  // locals for class attributes and drop them; the enclosing call site and the expected FieldError
  // don't apply inside the function either.
  WalkContext inner;
  inner.scope = &scope;
  for (const Parameter& p : f->params) {
    // On `*args: T` or `**kwargs: T` the annotation describes each element, not the tuple or dict
    // that the name holds, so starred parameters are not typed.
    if (p.stars == 0 && p.annotation) {
      if (auto t = typeOfAnnotation(p.annotation, ctx); t && scope.bindings[p.name] == 1) {
        scope.types.insert_or_assign(p.name, std::move(*t));
      }
    }
  }
  // The first parameter is taken as self or cls by position, whatever its name. If the body binds
  // it again, it may hold something else, and the link to the class is not made.
  if (ctx.cls && !f->params.empty() && f->params[0].stars == 0 && !hasDecorator(f, "staticmethod")) {
    std::string_view self = f->params[0].name;
    if (scope.bindings[self] == 1) {
      scope.selfClass = ctx.cls;
      scope.selfName = self;
      if (!ctx.cls->model.empty()) {
        Receiver r = hasDecorator(f, "classmethod") ? Receiver::ModelClass : Receiver::Instance;
        scope.types.insert_or_assign(self, OrmType{r, ctx.cls->model, {}, {}});
      }
      // Comes after the model type so that it replaces it. In a classmethod the parameter is the
      // class, not a manager or queryset object, so this type is left out.
      if (ctx.cls->selfType && !hasDecorator(f, "classmethod")) scope.types.insert_or_assign(self, *ctx.cls->selfType);
    }
  }
  visitBody(f->body, inner);
}

// Gathers what the class tells about self, self.model and self.queryset, then walks the body. That
// order matters: visitFunction reads the ClassInfo when it reaches a method, so it has to be
// complete by then.
void Finder::visitClass(const ClassDefStmt* c, const WalkContext& ctx) {
  for (const Expr* b : c->bases) visitExpr(b, ctx);
  for (const Keyword& k : c->keywords) visitExpr(k.value, ctx);
  for (const Expr* d : c->decorators) visitExpr(d, ctx);
  // Allocated separately for the same reason as scopes: method scopes hold a pointer to it in
  // selfClass.
  classes_.push_back(std::make_unique<ClassInfo>());
  ClassInfo& info = *classes_.back();
  // Only a class at module level can be the model of that (module, name).
  if (ctx.scope == &moduleScope_ && !ctx.cls) {
    if (const std::string* label = index_.modelAt(context_.moduleName, c->name)) info.model = *label;
    std::string qualified = context_.moduleName + "." + std::string(c->name);
    if (const ManagedClass* managed = index_.managedClass(qualified)) {
      // A known manager or queryset class gives its methods a typed self, and a self.model that
      // stands for the model class. A `model = ...` in the body that resolves to a model class
      // replaces the latter further down.
      info.selfType = OrmType{managed->isQueryset ? Receiver::Queryset : Receiver::Manager, managed->model, {}, {}};
      info.modelAttr = OrmType{Receiver::ModelClass, managed->model, {}, {}};
    }
  }
  // The class attributes that type self.model, self.queryset and annotated attributes; a
  // name assigned twice in the body types nothing.
  std::unordered_map<std::string_view, int> assigned;
  // Counting needs a pass of its own: with `model = A` and later `model = B`, a single pass would
  // already have taken A. Only statements directly in the class body are looked at, not those
  // under an if.
  for (const Stmt* s : c->body) {
    if (s->kind == StmtKind::Assign) {
      auto* a = static_cast<const AssignStmt*>(s);
      for (const Expr* t : a->targets) {
        if (t->kind == ExprKind::Name) ++assigned[static_cast<const NameExpr*>(t)->id];
      }
    } else if (s->kind == StmtKind::Other && static_cast<const OtherStmt*>(s)->other == OtherStmtKind::AnnAssign) {
      auto* a = static_cast<const AnnAssignStmt*>(s);
      if (a->target->kind == ExprKind::Name) ++assigned[static_cast<const NameExpr*>(a->target)->id];
    }
  }
  for (const Stmt* s : c->body) {
    if (s->kind == StmtKind::Assign) {
      auto* a = static_cast<const AssignStmt*>(s);
      if (a->targets.size != 1 || a->targets[0]->kind != ExprKind::Name) continue;
      std::string_view name = static_cast<const NameExpr*>(a->targets[0])->id;
      if (assigned[name] != 1) continue;
      if (name == "model") {
        // Class attributes are typed in the surrounding context, and a value of the wrong kind is
        // ignored, so a modelAttr set above survives it.
        auto t = typeOf(a->value, ctx);
        if (t && t->receiver == Receiver::ModelClass) info.modelAttr = std::move(t);
      } else if (name == "queryset") {
        auto t = typeOf(a->value, ctx);
        if (t && (t->receiver == Receiver::Queryset || t->receiver == Receiver::Manager)) info.querysetAttr = std::move(t);
      }
    } else if (s->kind == StmtKind::Other && static_cast<const OtherStmt*>(s)->other == OtherStmtKind::AnnAssign) {
      auto* a = static_cast<const AnnAssignStmt*>(s);
      if (a->target->kind != ExprKind::Name) continue;
      std::string_view name = static_cast<const NameExpr*>(a->target)->id;
      if (assigned[name] != 1) continue;
      if (auto t = typeOfAnnotation(a->annotation, ctx)) info.annotated.insert_or_assign(name, std::move(*t));
    }
  }
  // The scope stays the same and only cls changes. That is what stops bindOnce from recording the
  // body's assignments as names of the surrounding scope.
  WalkContext inner = ctx;
  inner.cls = &info;
  visitBody(c->body, inner);
}

// ---- expressions --------------------------------------------------------------------------

void Finder::visitExpr(const Expr* e, const WalkContext& ctx) {
  Deeper deeper(walkDepth_, kMaxWalkDepth);
  if (!deeper.ok) return;
  if (!e) return;
  switch (e->kind) {
    case ExprKind::Attribute: {
      auto* a = static_cast<const AttributeExpr*>(e);
      std::optional<OrmType> t = typeOf(a->value, ctx);
      // Inside a manager or queryset class, `self` may hold what the class sets on itself at
      // run time: its members are not judged (django analysis).
      bool onSelf = false;
      if (state_.isDjango() && a->value->kind == ExprKind::Name) {
        std::string_view id = static_cast<const NameExpr*>(a->value)->id;
        const Scope* bound = bindingScope(id, ctx.scope);
        onSelf = bound && !bound->selfName.empty() && bound->selfName == id;
      }
      // Only managers and querysets have their members recorded. Instances, model classes and
      // related managers are passed over here, although visitCall does accept a related manager as
      // the receiver of a call.
      if (t && !onSelf && (t->receiver == Receiver::Manager || t->receiver == Receiver::Queryset)) {
        auto [b, end] = attributeNameRange(a);
        out_.members.push_back(MemberAccess{std::move(*t), std::string(a->attr), b, end});
      }
      // Goes down the chain, so `a.b.c` is handled for c first and then for b; run() sorts the
      // members afterwards.
      visitExpr(a->value, ctx);
      return;
    }
    case ExprKind::Call: visitCall(static_cast<const CallExpr*>(e), ctx); return;
    case ExprKind::List: case ExprKind::Tuple:
      for (const Expr* x : static_cast<const SequenceExpr*>(e)->elts) visitExpr(x, ctx);
      return;
    case ExprKind::Subscript:
      visitExpr(static_cast<const SubscriptExpr*>(e)->value, ctx);
      visitExpr(static_cast<const SubscriptExpr*>(e)->slice, ctx);
      return;
    case ExprKind::Starred: visitExpr(static_cast<const StarredExpr*>(e)->value, ctx); return;
    case ExprKind::Other: {
      auto* o = static_cast<const OtherExpr*>(e);
      if (o->other == OtherExprKind::BinOp) {
        visitExpr(static_cast<const BinOpExpr*>(e)->left, ctx);
        visitExpr(static_cast<const BinOpExpr*>(e)->right, ctx);
        return;
      }
      for (const Expr* x : static_cast<const NestedExpr*>(e)->parts) visitExpr(x, ctx);
      return;
    }
    default: return;
  }
}

// Records the call as a site if its receiver can be typed, then visits its parts. Two contexts are
// in use: ctx for the callee, and args, which knows the new site, for the arguments.
void Finder::visitCall(const CallExpr* c, const WalkContext& ctx) {
  addHelperLookups(c, ctx);
  WalkContext args = ctx;
  if (expectsFieldError(c) && !c->args.empty()) args.expectsFieldError = true;  // assertRaises(E, fn, ...)
  // get_object_or_404(Model, **lookups) and get_list_or_404: get() and filter() on the model's
  // default manager, or on the manager or queryset given.
  if (std::string_view shortcut = calleeName(c); state_.isDjango() && c->func->kind == ExprKind::Name &&
                                                (shortcut == "get_object_or_404" || shortcut == "get_list_or_404") &&
                                                !c->args.empty()) {
    // Without a known type there is no site. An instance is refused too, as it can't be queried.
    std::optional<OrmType> given = typeOf(c->args[0], ctx);
    if (given && given->receiver != Receiver::Instance) {
      CallSite site;
      site.receiver = std::move(*given);
      // A model class stands for its default manager here: `get_object_or_404(Order, pk=1)` is
      // recorded as `get` on the manager of Order.
      if (site.receiver.receiver == Receiver::ModelClass) site.receiver.receiver = Receiver::Manager;
      site.method = shortcut == "get_object_or_404" ? "get" : "filter";
      const NameExpr* name = static_cast<const NameExpr*>(c->func);
      // The position is that of the shortcut's name in the source, though the method recorded is
      // `get` or `filter`.
      site.begin = name->begin;
      site.end = name->end;
      site.expectsFieldError = ctx.expectsFieldError;
      // The result of findOrmMethod is dereferenced without a test, so `get` and `filter` must
      // remain in its table.
      addArgumentLookups(site, *findOrmMethod(site.method), c);
      out_.sites.push_back(std::move(site));
      // The new site becomes the one that the arguments belong to, and the former one is kept as
      // the outer site. An index is used because out_.sites may reallocate while the arguments are
      // visited: with two sites already there, the new one is 2.
      args.outerSite = ctx.fSite;
      args.fSite = static_cast<int>(out_.sites.size() - 1);
    }
  }
  if (c->func->kind == ExprKind::Attribute) {
    auto* f = static_cast<const AttributeExpr*>(c->func);
    const OrmMethod* method = findOrmMethod(f->attr);
    // The receiver is typed only when the attribute is the name of an ORM method, which spares the
    // work for other calls.
    std::optional<OrmType> recv = method ? typeOf(f->value, ctx) : std::nullopt;
    bool onManagerOrQueryset = recv && (recv->receiver == Receiver::Manager || recv->receiver == Receiver::Queryset ||
                                        recv->receiver == Receiver::RelatedManager);
    // A method marked managerOnly is no ORM call on a queryset, so nothing is recorded for that
    // pair.
    if (onManagerOrQueryset && !(method->managerOnly && recv->receiver == Receiver::Queryset)) {
      CallSite site;
      site.receiver = std::move(*recv);
      site.method = std::string(f->attr);
      std::tie(site.begin, site.end) = attributeNameRange(f);
      site.expectsFieldError = ctx.expectsFieldError;
      addArgumentLookups(site, *method, c);
      out_.sites.push_back(std::move(site));
      args.outerSite = ctx.fSite;
      args.fSite = static_cast<int>(out_.sites.size() - 1);
    }
  }
  // The callee gets ctx, not args: in `qs.filter(...).exclude(...)` the inner `filter` is the
  // receiver of `exclude`, not one of its arguments, and must not be tied to its site.
  visitExpr(c->func, ctx);
  for (const Expr* a : c->args) visitExpr(a, args);
  for (const Keyword& k : c->keywords) visitExpr(k.value, args);
}

// Makes a new Finder for each module, since run() moves the results out and leaves the scopes and
// counts filled.
CallSites findCallSites(const Module& module, std::string_view source, const ModuleContext& context,
                        const engine::NativeState& state, const ManagerTable* managers, std::vector<Probe>* probes) {
  Finder finder(source, context, state, managers, probes);
  return finder.run(module);
}

}  // namespace ormsight::call_sites
