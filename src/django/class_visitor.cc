// Walks a syntax tree into class facts: module level, if/try/with blocks and nested classes.
#include "django/class_facts.h"
#include "static_index/visitor/dotted_name.h"
#include "static_index/visitor/line_positions.h"

namespace ormsight::django {

using namespace python;

namespace {

// Bounds the recursion of block, conditionalAssigns and callFacts, so that deeply nested source
// cannot exhaust the stack. Past it the two statement walks drop what lies deeper, while callFacts
// stops unwrapping and asks dottedName for the callee.
constexpr uint32_t kMaxDepth = 100;

// Classifies one expression. Whatever the passes cannot use, such as a null pointer, a number or a
// lambda, stays Kind::Other with empty text, so callers need no check of their own before passing
// an argument.
ArgFacts argFacts(const Expr* e) {
  ArgFacts a;
  if (e == nullptr) return a;
  switch (e->kind) {
    case ExprKind::Constant: {
      auto* c = static_cast<const ConstantExpr*>(e);
      switch (c->constant) {
        case ConstantKind::String:
          a.kind = ArgFacts::Kind::String;
          a.text = std::string(c->value);
          break;
        case ConstantKind::True:
          a.kind = ArgFacts::Kind::True;
          break;
        case ConstantKind::False:
          a.kind = ArgFacts::Kind::False;
          break;
        case ConstantKind::None:
          a.kind = ArgFacts::Kind::None;
          break;
        default:
          break;
      }
      return a;
    }
    case ExprKind::Name:
    case ExprKind::Attribute:
      a.text = dottedName(e);
      // A chain that dottedName cannot spell stays Other, so Kind::Name guarantees a non-empty
      // text. Kind::Call gives no such guarantee: its text is empty when the callee has no dotted
      // name.
      if (!a.text.empty()) a.kind = ArgFacts::Kind::Name;
      return a;
    case ExprKind::Call:
      a.kind = ArgFacts::Kind::Call;
      a.text = dottedName(static_cast<const CallExpr*>(e)->func);
      return a;
    default:
      return a;
  }
}

// The filter behind CallFacts::keywords. A pass that asks CallFacts::keyword for a name missing
// from this list gets nullptr even where the source passes it, so a newly read keyword has to be
// added here too.
bool isReadKeyword(std::string_view name) {
  static constexpr std::string_view kRead[] = {"to",          "primary_key", "related_name", "related_query_name",
                                               "symmetrical", "parent_link", "through"};
  for (std::string_view k : kRead) {
    if (k == name) return true;
  }
  return false;
}

// Unwraps calls from the outside in. For `models.Manager.from_queryset(QS)()` the outer facts have
// no callee and no arguments, and calledResult holds the callee `models.Manager.from_queryset`
// with QS as its one argument. A result therefore has either calledResult or callee set, not both.
std::shared_ptr<const CallFacts> callFacts(const CallExpr* call, uint32_t depth) {
  auto out = std::make_shared<CallFacts>();
  if (call->func->kind == ExprKind::Call && depth < kMaxDepth) {
    out->calledResult = callFacts(static_cast<const CallExpr*>(call->func), depth + 1);
  } else {
    out->callee = dottedName(call->func);
  }
  // Only what the passes read: the first positional argument (a relation's target, the
  // queryset of from_queryset), the string arguments right after it (the model name of
  // `get_model("shop", "Product")`, the setting and default of `getattr(settings, "X", "a.B")`)
  // and the keywords that change what Django registers. Keeping every argument of every
  // class-level call doubled the cost of reading a module.
  if (!call->args.empty()) out->args.push_back(argFacts(call->args[0]));
  // Reads positions 1 and 2 at most and stops at the first one that is not a string, so an index
  // in `args` is always the index in the call. `f(A, 1, "x")` keeps A alone rather than moving "x"
  // into position 1.
  for (uint32_t i = 1; i < call->args.size && i < 3; ++i) {
    ArgFacts next = argFacts(call->args[i]);
    if (next.kind != ArgFacts::Kind::String) break;
    out->args.push_back(std::move(next));
  }
  for (const Keyword& kw : call->keywords) {
    if (isReadKeyword(kw.name)) out->keywords.emplace_back(std::string(kw.name), argFacts(kw.value));
  }
  return out;
}

// Gives nullopt for anything but a literal True or False, so a computed value reads as unknown,
// not as false. The expression must not be null; stringConstant has the same precondition.
std::optional<bool> boolConstant(const Expr* e) {
  if (e->kind != ExprKind::Constant) return std::nullopt;
  auto k = static_cast<const ConstantExpr*>(e)->constant;
  if (k == ConstantKind::True) return true;
  if (k == ConstantKind::False) return false;
  return std::nullopt;
}

std::optional<std::string> stringConstant(const Expr* e) {
  if (e->kind != ExprKind::Constant) return std::nullopt;
  auto* c = static_cast<const ConstantExpr*>(e);
  if (c->constant != ConstantKind::String) return std::nullopt;
  return std::string(c->value);
}

// Keeps references to the positions and the output and a view of the source, all of which must
// outlive it. block finds the statements, and classDef reads a class and hands its body back to
// block for whatever is defined deeper.
class Walker {
 public:
  Walker(std::string_view source, LinePositions& positions, ModuleClassFacts& out)
      : source_(source), positions_(positions), out_(out) {}

  // `nested` turns true on entering a function or class body and stays true below it; `if`, `try`
  // and `with` pass it on unchanged. It only keeps assignments out of moduleAssigns and marks
  // classes: registrations and class statements are recorded at any level.
  void block(Span<const Stmt*> body, uint32_t depth, bool nested) {
    if (depth > kMaxDepth) return;
    for (const Stmt* s : body) {
      switch (s->kind) {
        case StmtKind::ClassDef:
          classDef(*static_cast<const ClassDefStmt*>(s), depth, nested);
          break;
        case StmtKind::Assign:
          if (!nested) assign(*static_cast<const AssignStmt*>(s), out_.moduleAssigns);
          break;
        case StmtKind::If:
          // The condition is not evaluated, so both branches are read. A name bound in each gets
          // two entries in moduleAssigns, in source order.
          block(static_cast<const IfStmt*>(s)->body, depth + 1, nested);
          block(static_cast<const IfStmt*>(s)->orelse, depth + 1, nested);
          break;
        case StmtKind::FunctionDef:
          // Function bodies are entered for the classes and `register_lookup` calls inside them,
          // as in AppConfig.ready(). Their assignments are locals, hence nested = true.
          block(static_cast<const FunctionDefStmt*>(s)->body, depth + 1, true);
          break;
        case StmtKind::Other: {
          auto* o = static_cast<const OtherStmt*>(s);
          if (o->other == OtherStmtKind::Expr) registration(static_cast<const ExprStmt*>(o)->value);
          if (o->other == OtherStmtKind::AnnAssign && !nested) annotatedAssign(*o, out_.moduleAssigns);
          block(o->body, depth + 1, nested);
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  void assign(const AssignStmt& a, std::vector<AssignFacts>& into) {
    // `a = b = value` yields one entry per target, all with the position where the statement
    // begins.
    for (const Expr* t : a.targets) assignTo(t, a.value, a.begin, into);
  }

  // `name: T = value` binds as `name = value` does (`objects: ClassVar[M] = M()`,
  // `Manager: type[M] = Base.from_queryset(QS)`); a bare annotation binds nothing.
  void annotatedAssign(const OtherStmt& s, std::vector<AssignFacts>& into) {
    auto* a = static_cast<const AnnAssignStmt*>(&s);
    if (a->value) assignTo(a->target, a->value, s.begin, into);
  }

  void assignTo(const Expr* t, const Expr* value, uint32_t begin, std::vector<AssignFacts>& into) {
    // Only a plain name binds something the passes can look up; tuple targets, attributes and
    // subscripts leave no entry.
    if (!t || !value || t->kind != ExprKind::Name) return;
    AssignFacts f;
    f.name = std::string(static_cast<const NameExpr*>(t)->id);
    Position pos = positions_.position(begin);
    f.line = pos.line;
    f.column = pos.column;
    f.value = argFacts(value);
    if (value->kind == ExprKind::Call) f.call = callFacts(static_cast<const CallExpr*>(value), 0);
    into.push_back(std::move(f));
  }

  // Assignments in a class body's `if`/`else` or `try` blocks (`if settings.X: sites = ...`):
  // names that may be bound, in every branch.
  void conditionalAssigns(const Stmt* s, std::vector<AssignFacts>& into, uint32_t depth) {
    if (depth > kMaxDepth) return;
    auto take = [&](Span<const Stmt*> body) {
      for (const Stmt* b : body) {
        size_t before = into.size();
        if (b->kind == StmtKind::Assign) assign(*static_cast<const AssignStmt*>(b), into);
        if (isAnnotatedAssign(b)) annotatedAssign(*static_cast<const OtherStmt*>(b), into);
        // `into` already holds the class body's unconditional entries, so only those appended
        // since `before` are marked. With two entries present, `a = b = 1` in a branch marks
        // indexes 2 and 3 and leaves 0 and 1 alone.
        for (size_t i = before; i < into.size(); ++i) into[i].conditional = true;
        conditionalAssigns(b, into, depth + 1);
      }
    };
    if (s->kind == StmtKind::If) {
      take(static_cast<const IfStmt*>(s)->body);
      take(static_cast<const IfStmt*>(s)->orelse);
    } else if (s->kind == StmtKind::Other && static_cast<const OtherStmt*>(s)->other == OtherStmtKind::Try) {
      take(static_cast<const OtherStmt*>(s)->body);
    }
  }

  static bool isAnnotatedAssign(const Stmt* s) {
    return s->kind == StmtKind::Other && static_cast<const OtherStmt*>(s)->other == OtherStmtKind::AnnAssign;
  }

  // X.register_lookup(Y) or X.register_lookup(Y, "name") as an expression statement.
  void registration(const Expr* e) {
    if (e->kind != ExprKind::Call) return;
    auto* call = static_cast<const CallExpr*>(e);
    if (call->func->kind != ExprKind::Attribute) return;
    auto* attr = static_cast<const AttributeExpr*>(call->func);
    if (attr->attr != "register_lookup" || call->args.empty()) return;
    RegisterLookupFacts r;
    r.fieldClass = dottedName(attr->value);
    r.lookupClass = dottedName(call->args[0]);
    if (call->args.size > 1) r.lookupName = stringConstant(call->args[1]);
    for (const Keyword& kw : call->keywords) {
      // The keyword form overrides a second positional argument. A name that is not a string
      // literal leaves lookupName empty, but the registration itself is kept.
      if (kw.name == "lookup_name") r.lookupName = stringConstant(kw.value);
    }
    if (!r.fieldClass.empty() && !r.lookupClass.empty()) out_.lookupRegistrations.push_back(std::move(r));
  }

  // Reads the direct assignments of the Meta body. The last one to a name wins, even when it
  // cannot be read: `abstract = True` followed by a computed `abstract` ends as nullopt, the same
  // as an option that was not set.
  static MetaFacts meta(const ClassDefStmt& m) {
    MetaFacts out;
    for (const Expr* b : m.bases) out.bases.push_back(dottedName(b));
    for (const Stmt* s : m.body) {
      if (s->kind != StmtKind::Assign) continue;
      auto* a = static_cast<const AssignStmt*>(s);
      for (const Expr* t : a->targets) {
        if (t->kind != ExprKind::Name) continue;
        std::string_view name = static_cast<const NameExpr*>(t)->id;
        if (name == "abstract") out.abstract = boolConstant(a->value);
        if (name == "proxy") out.proxy = boolConstant(a->value);
        if (name == "app_label") out.appLabel = stringConstant(a->value);
        if (name == "default_related_name") out.defaultRelatedName = stringConstant(a->value);
        if (name == "swappable") out.swappable = stringConstant(a->value);
        if (name == "default_manager_name") out.defaultManagerName = stringConstant(a->value);
      }
    }
    return out;
  }

  MethodFacts method(const FunctionDefStmt& fn) {
    MethodFacts m;
    m.name = std::string(fn.name);
    m.kind = fn.isAsync ? "async_method" : "method";
    for (const Expr* d : fn.decorators) {
      // Compares the last segment, so `functools.cached_property` counts as `cached_property`. A
      // match replaces "async_method" as well, and with several matching decorators the last in
      // the list decides.
      std::string_view last = lastSegmentOf(d);
      if (last == "property" || last == "classmethod" || last == "staticmethod" || last == "cached_property") {
        m.kind = std::string(last);
      }
    }
    Position pos = positions_.position(fn.begin);
    m.line = pos.line;
    m.column = pos.column;
    // The parameter list as written: from the "(" after the name to its matching ")".
    std::string_view text = source_.substr(fn.begin, fn.end - fn.begin);
    size_t open = text.find('(', text.find(fn.name));
    if (open != std::string_view::npos) {
      // Counts nesting so that parentheses in defaults do not end the list: `(self, size=(1, 2))`
      // goes through depths 1, 2, 1, 0 and is kept whole. If the depth never returns to 0, the
      // signature stays empty.
      int depth = 0;
      for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) {
          m.signature = std::string(text.substr(open, i - open + 1));
          break;
        }
      }
    }
    if (!fn.body.empty() && fn.body[0]->kind == StmtKind::Other &&
        static_cast<const OtherStmt*>(fn.body[0])->other == OtherStmtKind::Expr) {
      if (auto doc = stringConstant(static_cast<const ExprStmt*>(fn.body[0])->value)) m.docstring = std::move(*doc);
    }
    return m;
  }

  // Collects a class in one pass over its decorators, bases and body, then lets block walk the
  // same body for nested classes and registrations. `class Meta` is thus seen twice: as this
  // class's options and as a nested class of its own.
  void classDef(const ClassDefStmt& c, uint32_t depth, bool nested) {
    ClassFacts f;
    f.name = std::string(c.name);
    Position pos = positions_.position(c.begin);
    f.line = pos.line;
    f.column = pos.column;
    f.nested = nested;
    for (const Expr* d : c.decorators) {
      const Expr* target = d->kind == ExprKind::Call ? static_cast<const CallExpr*>(d)->func : d;
      f.decorators.push_back(dottedName(target));
      // @X.register_lookup registers the class it decorates.
      std::string_view last = lastSegmentOf(target);
      // Needs the attribute form, because the field class is what stands before the dot; a bare
      // `register_lookup` names none.
      if (last == "register_lookup" && target->kind == ExprKind::Attribute) {
        RegisterLookupFacts r;
        r.fieldClass = dottedName(static_cast<const AttributeExpr*>(target)->value);
        r.lookupClass = f.name;
        if (!r.fieldClass.empty()) out_.lookupRegistrations.push_back(std::move(r));
      }
    }
    for (const Expr* b : c.bases) {
      // six/future's with_metaclass(Meta, *bases) stands for the bases it wraps.
      if (b->kind == ExprKind::Call && lastSegmentOf(static_cast<const CallExpr*>(b)->func) == "with_metaclass") {
        const auto* call = static_cast<const CallExpr*>(b);
        // Starts at 1 because argument 0 is the metaclass: `with_metaclass(Meta, A, B)` adds A and
        // B.
        for (uint32_t i = 1; i < call->args.size; ++i) f.bases.push_back(dottedName(call->args[i]));
        continue;
      }
      // `Manager.from_queryset(QS)` makes a manager class with the queryset's methods: both
      // classes stand for it, the manager first.
      if (b->kind == ExprKind::Call && lastSegmentOf(static_cast<const CallExpr*>(b)->func) == "from_queryset" &&
          static_cast<const CallExpr*>(b)->func->kind == ExprKind::Attribute) {
        const auto* call = static_cast<const CallExpr*>(b);
        // `models.Manager.from_queryset(QS)` adds `models.Manager`, then `QS`.
        f.bases.push_back(dottedName(static_cast<const AttributeExpr*>(call->func)->value));
        if (!call->args.empty()) f.bases.push_back(dottedName(call->args[0]));
        continue;
      }
      // A subscripted base (`models.Manager["Profile"]`, `Generic[T]`) is its class at run time.
      if (b->kind == ExprKind::Subscript) b = static_cast<const SubscriptExpr*>(b)->value;
      f.bases.push_back(dottedName(b));
    }
    // Sized up front: a class body's facts are copied into place once, not moved at every
    // doubling (a model has dozens of fields, a view or a test class dozens of methods).
    size_t assigns = 0, methods = 0;
    // Counts only the body's direct statements. Assignments inside `if` or `try` come on top, and
    // the vector grows for them as usual.
    for (const Stmt* s : c.body) {
      if (s->kind == StmtKind::Assign) assigns += static_cast<const AssignStmt*>(s)->targets.size;
      if (isAnnotatedAssign(s)) ++assigns;
      if (s->kind == StmtKind::FunctionDef) ++methods;
    }
    f.assigns.reserve(assigns);
    f.methods.reserve(methods);
    for (const Stmt* s : c.body) {
      if (s->kind == StmtKind::Assign) assign(*static_cast<const AssignStmt*>(s), f.assigns);
      if (isAnnotatedAssign(s)) annotatedAssign(*static_cast<const OtherStmt*>(s), f.assigns);
      // Passing every Other statement is enough, since conditionalAssigns ignores all of them
      // except `try`.
      if (s->kind == StmtKind::If || s->kind == StmtKind::Other) conditionalAssigns(s, f.assigns, depth);
      if (s->kind == StmtKind::ClassDef && static_cast<const ClassDefStmt*>(s)->name == "Meta") {
        f.meta = meta(*static_cast<const ClassDefStmt*>(s));
      }
      if (s->kind == StmtKind::FunctionDef) f.methods.push_back(method(*static_cast<const FunctionDefStmt*>(s)));
    }
    // Stored before the body is walked, so an outer class precedes its nested ones in `classes`.
    out_.classes.push_back(std::move(f));
    block(c.body, depth + 1, true);
  }

  // Must be the very text the module was parsed from: method slices signatures out of it by the
  // tree's begin and end offsets.
  std::string_view source_;
  LinePositions& positions_;
  ModuleClassFacts& out_;
};

}  // namespace

ModuleClassFacts readClassFacts(const Module& module, std::string_view source) {
  LinePositions positions(source);
  return readClassFacts(module, source, positions);
}

// `positions` must have been built from the same `source`, since the tree's offsets are turned
// into lines and columns through it.
ModuleClassFacts readClassFacts(const Module& module, std::string_view source, LinePositions& positions) {
  ModuleClassFacts out;
  Walker(source, positions, out).block(module.body, 0, false);
  return out;
}

}  // namespace ormsight::django
