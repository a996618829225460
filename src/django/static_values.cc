#include "django/static_values.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include <fnmatch.h>

#include "python/token.h"

namespace ormsight::django {

using namespace python;

namespace {

constexpr int kMaxDepth = 64;
// A loop over a known list runs its body once per element; longer lists are joined as an
// unknown loop would be, so that no settings module costs more than a few thousand statements.
constexpr size_t kMaxUnrolled = 256;

StaticValue unknown() { return {}; }

// Appends `v` to `list` as list.extend(v) or list + v would.
void extendWith(StaticValue& list, const StaticValue& v) {
  if (v.kind == StaticValue::Kind::List) {
    list.items.insert(list.items.end(), v.items.begin(), v.items.end());
    list.complete = list.complete && v.complete;
    list.branched = list.branched || v.branched;
  } else {
    list.complete = false;
  }
}

// The first occurrence of each item, in order: what dict.fromkeys(list) keeps.
void deduplicate(StaticValue& list) {
  std::set<std::string, std::less<>> seen;
  std::vector<std::string> kept;
  for (std::string& item : list.items) {
    if (seen.insert(item).second) kept.push_back(std::move(item));
  }
  list.items = std::move(kept);
}

// What either of two runs may have produced for one name: equal values stay; two lists are
// united (the first one's order, then what only the second has); anything else is unknown
// (a setting bound on one side only included), except that a list is never dropped for an
// unknown or missing other side.
StaticValue join(const StaticValue* a, const StaticValue* b) {
  if (a && b && *a == *b) return *a;
  const StaticValue* list = a && a->kind == StaticValue::Kind::List ? a : b && b->kind == StaticValue::Kind::List ? b : nullptr;
  if (!list) return unknown();  // bound on one side only: the other side leaves Django's default
  StaticValue out = *list;
  out.branched = true;
  const StaticValue* other = list == a ? b : a;
  if (other && other->kind == StaticValue::Kind::List) {
    std::set<std::string, std::less<>> have(out.items.begin(), out.items.end());
    for (const std::string& item : other->items) {
      if (have.insert(item).second) out.items.push_back(item);
    }
    out.complete = out.complete && other->complete;
  } else if (other) {
    out.complete = false;
  }
  return out;
}

// The operator between two operands of a comparison or boolean operation, read from the source
// between them (the full tree keeps the operands only): "==", "not in", "and", ...
std::string operatorBetween(const ParsedModule& m, const Expr* left, const Expr* right) {
  std::string out;
  bool space = false;
  for (char c : m.text(left->end, right->begin)) {
    if (c == '(' || c == ')' || c == '\\') continue;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      space = !out.empty();
      continue;
    }
    if (space) out += ' ';
    space = false;
    out += c;
  }
  return out;
}

class ExprEvaluator {
 public:
  // `outer` is the module's scope while a class body is read (its names are visible there).
  ExprEvaluator(const ParsedModule& m, const StaticScope& scope, const StaticScope* outer = nullptr)
      : m_(m), scope_(scope), outer_(outer) {}

  const StaticValue* lookup(std::string_view name) const {
    if (auto it = scope_.find(name); it != scope_.end()) return &it->second;
    if (outer_) {
      if (auto it = outer_->find(name); it != outer_->end()) return &it->second;
    }
    return nullptr;
  }

  StaticValue value(const Expr* e, int depth) {
    if (e == nullptr || depth > kMaxDepth) return unknown();
    switch (e->kind) {
      case ExprKind::Constant: {
        auto* c = static_cast<const ConstantExpr*>(e);
        if (c->constant == ConstantKind::String) return StaticValue::string(std::string(c->value));
        if (c->constant == ConstantKind::True || c->constant == ConstantKind::False) {
          return StaticValue::boolean(c->constant == ConstantKind::True);
        }
        return unknown();
      }
      case ExprKind::Name: {
        const StaticValue* v = lookup(static_cast<const NameExpr*>(e)->id);
        return v ? *v : unknown();
      }
      case ExprKind::Attribute:
        return attribute(static_cast<const AttributeExpr*>(e));
      case ExprKind::List:
      case ExprKind::Tuple:
        return sequence(static_cast<const SequenceExpr*>(e)->elts, depth);
      case ExprKind::Call:
        return call(static_cast<const CallExpr*>(e), depth);
      case ExprKind::Other:
        return other(static_cast<const OtherExpr*>(e), depth);
      default:
        return unknown();
    }
  }

  // The truth of a condition, when it can be told.
  std::optional<bool> truth(const Expr* e, int depth) {
    if (e == nullptr || depth > kMaxDepth) return std::nullopt;
    if (e->kind == ExprKind::Constant) {
      auto* c = static_cast<const ConstantExpr*>(e);
      switch (c->constant) {
        case ConstantKind::True: return true;
        case ConstantKind::False:
        case ConstantKind::None: return false;
        case ConstantKind::String: return !c->value.empty();
        case ConstantKind::Number: {
          std::string_view t = m_.text(e->begin, e->end);
          return t.find_first_not_of("0._xXoObB") != std::string_view::npos;
        }
        default: return std::nullopt;
      }
    }
    if (e->kind == ExprKind::Other) {
      auto* o = static_cast<const OtherExpr*>(e);
      if (o->other == OtherExprKind::UnaryOp) {
        auto* n = static_cast<const NestedExpr*>(o);
        if (n->parts.size != 1 || m_.text(e->begin, n->parts[0]->begin).substr(0, 3) != "not") return std::nullopt;
        std::optional<bool> inner = truth(n->parts[0], depth + 1);
        return inner ? std::optional<bool>(!*inner) : std::nullopt;
      }
      if (o->other == OtherExprKind::BoolOp) return boolOp(static_cast<const NestedExpr*>(o), depth);
      if (o->other == OtherExprKind::Compare) return compare(static_cast<const NestedExpr*>(o), depth);
    }
    if (e->kind == ExprKind::Call) return stringTest(static_cast<const CallExpr*>(e), depth);
    StaticValue v = value(e, depth + 1);
    switch (v.kind) {
      case StaticValue::Kind::Bool: return v.truth;
      case StaticValue::Kind::String: return !v.text.empty();
      case StaticValue::Kind::List:
        if (!v.items.empty()) return true;
        return v.complete ? std::optional<bool>(false) : std::nullopt;
      default: return std::nullopt;
    }
  }

 private:
  // A settings class's member: `self.X` and `super().X` in its body (the members read so far,
  // inherited ones included), `Base.X` of a class read before (kept as "Base.X").
  StaticValue attribute(const AttributeExpr* a) {
    const Expr* owner = a->value;
    std::string key;
    if (owner->kind == ExprKind::Name) {
      std::string_view name = static_cast<const NameExpr*>(owner)->id;
      key = name == "self" || name == "cls" ? std::string(a->attr) : std::string(name) + "." + std::string(a->attr);
    } else if (owner->kind == ExprKind::Call) {
      auto* c = static_cast<const CallExpr*>(owner);
      if (c->func->kind != ExprKind::Name || static_cast<const NameExpr*>(c->func)->id != "super") return unknown();
      key = std::string(a->attr);
    } else {
      return unknown();
    }
    const StaticValue* v = lookup(key);
    return v ? *v : unknown();
  }

  StaticValue sequence(Span<const Expr*> elts, int depth) {
    StaticValue list;
    list.kind = StaticValue::Kind::List;
    for (const Expr* elt : elts) {
      if (elt->kind == ExprKind::Starred) {
        extendWith(list, value(static_cast<const StarredExpr*>(elt)->value, depth + 1));
        continue;
      }
      StaticValue v = value(elt, depth + 1);
      if (v.kind == StaticValue::Kind::String) {
        list.items.push_back(std::move(v.text));
      } else {
        list.complete = false;
      }
    }
    return list;
  }

  StaticValue call(const CallExpr* c, int depth) {
    if (c->args.size != 1 || !c->keywords.empty()) return unknown();
    // dict.fromkeys(X) and OrderedDict.fromkeys(X), iterated: X without its repeats.
    if (c->func->kind == ExprKind::Attribute && static_cast<const AttributeExpr*>(c->func)->attr == "fromkeys") {
      StaticValue v = value(c->args[0], depth + 1);
      if (v.kind != StaticValue::Kind::List) return unknown();
      deduplicate(v);
      return v;
    }
    if (c->func->kind != ExprKind::Name) return unknown();
    std::string_view f = static_cast<const NameExpr*>(c->func)->id;
    if (f != "list" && f != "tuple" && f != "sorted" && f != "set" && f != "frozenset") return unknown();
    StaticValue v = value(c->args[0], depth + 1);
    if (v.kind != StaticValue::Kind::List) return unknown();
    if (f == "sorted") std::sort(v.items.begin(), v.items.end());
    // A set's order is not the source's, and INSTALLED_APPS' order matters only between
    // clashing labels; its members are what is kept.
    if (f == "set" || f == "frozenset") deduplicate(v);
    return v;
  }

  StaticValue other(const OtherExpr* o, int depth) {
    switch (o->other) {
      case OtherExprKind::BinOp:
        return plus(static_cast<const BinOpExpr*>(o), depth);
      case OtherExprKind::IfExp: {
        auto* n = static_cast<const NestedExpr*>(o);  // body, test, orelse
        if (n->parts.size != 3) return unknown();
        std::optional<bool> t = truth(n->parts[1], depth + 1);
        if (t) return value(*t ? n->parts[0] : n->parts[2], depth + 1);
        StaticValue a = value(n->parts[0], depth + 1), b = value(n->parts[2], depth + 1);
        return join(&a, &b);
      }
      case OtherExprKind::ListComp:
      case OtherExprKind::SetComp:
      case OtherExprKind::GeneratorExp:
        return comprehension(static_cast<const NestedExpr*>(o), depth);
      default:
        return unknown();
    }
  }

  StaticValue plus(const BinOpExpr* b, int depth) {
    if (b->op != static_cast<uint8_t>(Tok::Plus)) return unknown();
    StaticValue left = value(b->left, depth + 1);
    StaticValue right = value(b->right, depth + 1);
    if (left.kind == StaticValue::Kind::String && right.kind == StaticValue::Kind::String) {
      return StaticValue::string(left.text + right.text);
    }
    if (left.kind == StaticValue::Kind::List && right.kind == StaticValue::Kind::List) {
      extendWith(left, right);
      return left;
    }
    // A list joined with something unreadable keeps what it has, marked incomplete, so that
    // INSTALLED_APPS = ["a", "b"] + get_plugins() still registers a and b.
    if (left.kind == StaticValue::Kind::List || right.kind == StaticValue::Kind::List) {
      StaticValue partial = left.kind == StaticValue::Kind::List ? left : right;
      partial.complete = false;
      return partial;
    }
    return unknown();
  }

  // [elt for name in LIST if cond ...] with one `for` clause over a readable list: each element
  // the conditions keep. An element whose condition cannot be told is kept (and the result is
  // marked branched), as both branches of an `if` are.
  StaticValue comprehension(const NestedExpr* n, int depth) {
    if (n->parts.size < 3 || n->parts[1]->kind != ExprKind::Name) return unknown();
    for (uint32_t i = 3; i < n->parts.size; ++i) {
      if (operatorBetween(m_, n->parts[i - 1], n->parts[i]) != "if") return unknown();  // another for clause
    }
    StaticValue source = value(n->parts[2], depth + 1);
    if (source.kind != StaticValue::Kind::List) return unknown();
    StaticValue out;
    out.kind = StaticValue::Kind::List;
    out.complete = source.complete;
    out.branched = source.branched;
    StaticScope local = scope_;
    std::string name(static_cast<const NameExpr*>(n->parts[1])->id);
    ExprEvaluator inner(m_, local, outer_);
    for (const std::string& item : source.items) {
      local[name] = StaticValue::string(item);
      bool keep = true;
      for (uint32_t i = 3; i < n->parts.size && keep; ++i) {
        std::optional<bool> t = inner.truth(n->parts[i], depth + 1);
        if (!t) out.branched = true;
        keep = t.value_or(true);
      }
      if (!keep) continue;
      StaticValue v = inner.value(n->parts[0], depth + 1);
      if (v.kind == StaticValue::Kind::String) {
        out.items.push_back(std::move(v.text));
      } else {
        out.complete = false;
      }
    }
    return out;
  }

  std::optional<bool> boolOp(const NestedExpr* n, int depth) {
    if (n->parts.size < 2) return std::nullopt;
    const bool isAnd = operatorBetween(m_, n->parts[0], n->parts[1]) == "and";
    bool unknownSeen = false;
    for (const Expr* part : n->parts) {
      std::optional<bool> t = truth(part, depth + 1);
      if (!t) {
        unknownSeen = true;
      } else if (*t != isAnd) {
        return !isAnd;  // a false operand of `and`, a true one of `or`, decides
      }
    }
    return unknownSeen ? std::nullopt : std::optional<bool>(isAnd);
  }

  std::optional<bool> compare(const NestedExpr* n, int depth) {
    if (n->parts.size != 2) return std::nullopt;
    const std::string op = operatorBetween(m_, n->parts[0], n->parts[1]);
    StaticValue left = value(n->parts[0], depth + 1);
    if (op == "is" || op == "is not") {
      const Expr* r = n->parts[1];
      bool rightNone = r->kind == ExprKind::Constant && static_cast<const ConstantExpr*>(r)->constant == ConstantKind::None;
      if (!rightNone || left.kind == StaticValue::Kind::Unknown) return std::nullopt;
      return op == "is not";  // a known string, list or boolean is not None
    }
    StaticValue right = value(n->parts[1], depth + 1);
    if (op == "==" || op == "!=") {
      bool comparable = left.kind == right.kind && left.kind != StaticValue::Kind::Unknown &&
                        (left.kind != StaticValue::Kind::List || (left.complete && right.complete));
      if (!comparable) return std::nullopt;
      bool equal = left.kind == StaticValue::Kind::String ? left.text == right.text
                   : left.kind == StaticValue::Kind::Bool ? left.truth == right.truth
                                                          : left.items == right.items;
      return equal == (op == "==");
    }
    if (op == "in" || op == "not in") {
      if (left.kind != StaticValue::Kind::String) return std::nullopt;
      bool found;
      if (right.kind == StaticValue::Kind::String) {
        found = right.text.find(left.text) != std::string::npos;
      } else if (right.kind == StaticValue::Kind::List) {
        found = std::find(right.items.begin(), right.items.end(), left.text) != right.items.end();
        if (!found && !right.complete) return std::nullopt;
      } else {
        return std::nullopt;
      }
      return found == (op == "in");
    }
    return std::nullopt;
  }

  // s.startswith(x) and s.endswith(x) on a known string, x a string or a tuple of strings.
  std::optional<bool> stringTest(const CallExpr* c, int depth) {
    if (c->func->kind != ExprKind::Attribute || c->args.size != 1 || !c->keywords.empty()) return std::nullopt;
    auto* a = static_cast<const AttributeExpr*>(c->func);
    if (a->attr != "startswith" && a->attr != "endswith") return std::nullopt;
    StaticValue s = value(a->value, depth + 1);
    StaticValue arg = value(c->args[0], depth + 1);
    if (s.kind != StaticValue::Kind::String) return std::nullopt;
    std::vector<std::string> affixes;
    if (arg.kind == StaticValue::Kind::String) affixes.push_back(arg.text);
    else if (arg.kind == StaticValue::Kind::List && arg.complete) affixes = arg.items;
    else return std::nullopt;
    for (const std::string& x : affixes) {
      if (a->attr == "startswith" ? s.text.starts_with(x) : s.text.ends_with(x)) return true;
    }
    return false;
  }

  const ParsedModule& m_;
  const StaticScope& scope_;
  const StaticScope* outer_;
};

// A small non-negative or negative integer literal, as list.insert's index.
std::optional<long> integerLiteral(const ParsedModule& m, const Expr* e) {
  bool negative = false;
  if (e->kind == ExprKind::Other && static_cast<const OtherExpr*>(e)->other == OtherExprKind::UnaryOp) {
    std::string_view t = m.text(e->begin, e->end);
    if (t.empty() || t[0] != '-') return std::nullopt;
    negative = true;
  } else if (e->kind != ExprKind::Constant || static_cast<const ConstantExpr*>(e)->constant != ConstantKind::Number) {
    return std::nullopt;
  }
  std::string_view t = m.text(e->begin, e->end);
  size_t first = t.find_first_of("0123456789");
  if (first == std::string_view::npos) return std::nullopt;
  t.remove_prefix(first);
  long v = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return negative ? -v : v;
}

class Evaluator {
 public:
  Evaluator(const ParsedModule& m, StaticScope& scope, const ImportedScope& imports, int nesting = 0,
            const StaticScope* outer = nullptr)
      : m_(m), scope_(&scope), imports_(imports), nesting_(nesting), outer_(outer) {}

  void statements(Span<const Stmt*> body) {
    for (const Stmt* s : body) statement(s);
  }

 private:
  StaticValue evaluate(const Expr* e) { return ExprEvaluator(m_, *scope_, outer_).value(e, 0); }

  // Runs `run` on a copy of the scope and on another copy after `other`, then joins them.
  template <typename A, typename B>
  void branches(A run, B other) {
    StaticScope* outer = scope_;
    StaticScope second = *scope_;
    run();
    scope_ = &second;
    other();
    scope_ = outer;
    *scope_ = joinScopes(*scope_, second);
  }

  void bind(std::string_view name, StaticValue v) {
    auto it = scope_->find(name);
    // A list is never lost to a rebinding that cannot be read (a de-duplication or a plugin
    // hook over it): what it held stays, marked incomplete.
    if (v.kind == StaticValue::Kind::Unknown && it != scope_->end() && it->second.kind == StaticValue::Kind::List) {
      it->second.complete = false;
      return;
    }
    (*scope_)[std::string(name)] = std::move(v);
  }

  void assign(const Expr* target, const StaticValue& v) {
    if (target->kind == ExprKind::Name) {
      bind(static_cast<const NameExpr*>(target)->id, v);
    } else if (target->kind == ExprKind::List || target->kind == ExprKind::Tuple) {
      // Unpacking is not followed: every name it binds becomes unknown.
      for (const Expr* elt : static_cast<const SequenceExpr*>(target)->elts) {
        if (elt->kind == ExprKind::Starred) elt = static_cast<const StarredExpr*>(elt)->value;
        assign(elt, unknown());
      }
    }
  }

  void methodCall(const CallExpr* call) {
    if (call->func->kind != ExprKind::Attribute) return;
    auto* attr = static_cast<const AttributeExpr*>(call->func);
    if (attr->value->kind != ExprKind::Name) return;
    auto it = scope_->find(static_cast<const NameExpr*>(attr->value)->id);
    if (it == scope_->end() || it->second.kind != StaticValue::Kind::List) return;
    StaticValue& list = it->second;
    std::string_view method = attr->attr;
    auto arg = [&](uint32_t i) { return evaluate(call->args[i]); };
    if (method == "append" && call->args.size == 1) {
      StaticValue v = arg(0);
      if (v.kind == StaticValue::Kind::String) {
        list.items.push_back(std::move(v.text));
      } else {
        list.complete = false;
      }
    } else if (method == "extend" && call->args.size == 1) {
      extendWith(list, arg(0));
    } else if (method == "insert" && call->args.size == 2) {
      StaticValue v = arg(1);
      if (v.kind != StaticValue::Kind::String) {
        list.complete = false;
        return;
      }
      // At a computed index (X.insert(X.index("a"), "b")) the element is still known; only its
      // place is not, and the order of INSTALLED_APPS matters only between clashing labels.
      std::optional<long> index = integerLiteral(m_, call->args[0]);
      long n = static_cast<long>(list.items.size());
      if (!index) index = n;
      long at = *index < 0 ? std::max(0L, n + *index) : std::min(n, *index);
      list.items.insert(list.items.begin() + at, std::move(v.text));
    } else if (method == "remove" && call->args.size == 1) {
      StaticValue v = arg(0);
      if (v.kind != StaticValue::Kind::String) return;
      auto found = std::find(list.items.begin(), list.items.end(), v.text);
      if (found != list.items.end()) list.items.erase(found);
    }
  }

  void importFrom(const ImportFromStmt* s) {
    StaticScope imported = imports_(s->level, s->module);
    for (const ImportAlias& alias : s->names) {
      if (alias.name == "*") {
        // A star import binds every public name; settings names are upper case.
        for (auto& [name, value] : imported) {
          if (!name.empty() && name[0] != '_') (*scope_)[name] = value;
        }
        continue;
      }
      std::string_view bound = alias.asname.empty() ? alias.name : alias.asname;
      auto it = imported.find(alias.name);
      (*scope_)[std::string(bound)] = it == imported.end() ? unknown() : it->second;
      // An imported class brings its members ("Class.NAME") under the name it is bound to.
      const std::string from = std::string(alias.name) + ".", to = std::string(bound) + ".";
      for (auto m = imported.lower_bound(from); m != imported.end() && m->first.starts_with(from); ++m) {
        (*scope_)[to + m->first.substr(from.size())] = m->second;
      }
    }
  }

  void ifStatement(const IfStmt* i) {
    std::optional<bool> t = ExprEvaluator(m_, *scope_, outer_).truth(i->test, 0);
    if (t) {
      statements(*t ? i->body : i->orelse);
      return;
    }
    branches([&] { statements(i->body); }, [&] { statements(i->orelse); });
  }

  void forStatement(const ForStmt* f) {
    StaticValue over = evaluate(f->iter);
    const bool known = over.kind == StaticValue::Kind::List && over.complete && over.items.size() <= kMaxUnrolled;
    if (known && f->target->kind == ExprKind::Name) {
      std::string_view name = static_cast<const NameExpr*>(f->target)->id;
      for (const std::string& item : over.items) {
        (*scope_)[std::string(name)] = StaticValue::string(item);
        statements(f->body);
      }
      return;
    }
    if (known && over.items.empty()) return;
    // Zero or more runs with an unknown element: once, joined with not at all.
    branches(
        [&] {
          assign(f->target, unknown());
          statements(f->body);
        },
        [] {});
  }

  void statement(const Stmt* s) {
    switch (s->kind) {
      case StmtKind::Assign: {
        auto* a = static_cast<const AssignStmt*>(s);
        StaticValue v = evaluate(a->value);
        for (const Expr* t : a->targets) assign(t, v);
        return;
      }
      case StmtKind::If:
        ifStatement(static_cast<const IfStmt*>(s));
        return;
      case StmtKind::ImportFrom:
        importFrom(static_cast<const ImportFromStmt*>(s));
        return;
      case StmtKind::Import: {
        for (const ImportAlias& alias : static_cast<const ImportStmt*>(s)->names) {
          std::string_view bound = alias.asname.empty() ? alias.name.substr(0, alias.name.find('.')) : alias.asname;
          scope_->erase(std::string(bound));
        }
        return;
      }
      case StmtKind::FunctionDef:
        functionDefinition(static_cast<const FunctionDefStmt*>(s));
        return;
      case StmtKind::ClassDef:
        classDefinition(static_cast<const ClassDefStmt*>(s));
        return;
      case StmtKind::Other:
        break;
    }
    auto* o = static_cast<const OtherStmt*>(s);
    switch (o->other) {
      case OtherStmtKind::AugAssign: {
        auto* a = static_cast<const AugAssignStmt*>(o);
        if (a->target->kind != ExprKind::Name) return;
        auto it = scope_->find(static_cast<const NameExpr*>(a->target)->id);
        if (it == scope_->end()) return;
        if (a->op != static_cast<uint8_t>(Tok::PlusEqual)) {
          bind(it->first, unknown());
          return;
        }
        StaticValue v = evaluate(a->value);
        if (it->second.kind == StaticValue::Kind::List) {
          // list += iterable extends, tuples and lists alike.
          extendWith(it->second, v);
        } else if (it->second.kind == StaticValue::Kind::String && v.kind == StaticValue::Kind::String) {
          it->second.text += v.text;
        } else {
          it->second = unknown();
        }
        return;
      }
      case OtherStmtKind::AnnAssign: {
        auto* a = static_cast<const AnnAssignStmt*>(o);
        if (a->value) assign(a->target, evaluate(a->value));
        return;
      }
      case OtherStmtKind::Expr: {
        const Expr* value = static_cast<const ExprStmt*>(o)->value;
        if (value->kind == ExprKind::Call && !include(static_cast<const CallExpr*>(value)) &&
            !exportClass(static_cast<const CallExpr*>(value))) {
          methodCall(static_cast<const CallExpr*>(value));
        }
        return;
      }
      case OtherStmtKind::For:
      case OtherStmtKind::AsyncFor:
        forStatement(static_cast<const ForStmt*>(o));
        return;
      case OtherStmtKind::While:
        branches([&] { statements(o->body); }, [] {});
        return;
      default:
        statements(o->body);
        return;
    }
  }

  // django-split-settings: include("base.py", optional("local.py"), "conf/*.py") runs each
  // file, relative to the including one, in this module's scope, in order; a missing file
  // is skipped (include refuses it, optional allows it; either way it adds nothing).
  bool include(const CallExpr* call) {
    if (call->func->kind != ExprKind::Name || static_cast<const NameExpr*>(call->func)->id != "include") return false;
    if (nesting_ >= kMaxNesting || m_.path.empty()) return true;
    std::string dir = m_.path.substr(0, m_.path.rfind('/') + 1);
    for (const Expr* arg : call->args) {
      if (arg->kind == ExprKind::Call) {
        auto* inner = static_cast<const CallExpr*>(arg);
        bool optional = inner->func->kind == ExprKind::Name && static_cast<const NameExpr*>(inner->func)->id == "optional";
        if (!optional || inner->args.size != 1) continue;
        arg = inner->args[0];
      }
      StaticValue pattern = evaluate(arg);
      if (pattern.kind != StaticValue::Kind::String || pattern.text.empty() || pattern.text[0] == '/') continue;
      for (const std::string& file : matchingFiles(dir, pattern.text)) {
        std::unique_ptr<ParsedModule> included = loadParsedModule(file);
        if (included) Evaluator(*included, *scope_, imports_, nesting_ + 1).statements(included->module().body);
      }
    }
    return true;
  }

  // The files `pattern` names under `dir`, a `*` or `?` in its last component matched as glob
  // does (sorted, as split-settings sorts them).
  static std::vector<std::string> matchingFiles(const std::string& dir, const std::string& pattern) {
    size_t slash = pattern.rfind('/');
    std::string sub = slash == std::string::npos ? std::string() : pattern.substr(0, slash + 1);
    std::string last = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (last.find_first_of("*?[") == std::string::npos) return {dir + pattern};
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir + sub, ec), end; !ec && it != end; it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (::fnmatch(last.c_str(), name.c_str(), FNM_PERIOD) == 0) out.push_back(dir + sub + name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  // A class body is read into its own scope, starting from its bases' members; its members are
  // kept in the module's scope as "Class.NAME" (what a settings class such as
  // django-configurations' exports, and `Base.X` reads). A property that returns an expression
  // is the value of that expression.
  void classDefinition(const ClassDefStmt* c) {
    StaticScope members;
    for (const Expr* base : c->bases) {
      if (base->kind != ExprKind::Name) continue;
      std::string prefix = std::string(static_cast<const NameExpr*>(base)->id) + ".";
      for (auto it = scope_->lower_bound(prefix); it != scope_->end() && it->first.starts_with(prefix); ++it) {
        members.try_emplace(it->first.substr(prefix.size()), it->second);
      }
    }
    if (nesting_ < kMaxNesting) {
      Evaluator body(m_, members, imports_, nesting_ + 1, outer_ ? outer_ : scope_);
      body.inClass_ = true;
      body.statements(c->body);
    }
    std::string prefix = std::string(c->name) + ".";
    for (auto it = scope_->lower_bound(prefix); it != scope_->end() && it->first.starts_with(prefix);) it = scope_->erase(it);
    scope_->erase(std::string(c->name));
    for (auto& [name, value] : members) (*scope_)[prefix + name] = std::move(value);
  }

  // A property of a settings class is what its body returns: the statements before its
  // top-level `return` run in a scope of their own over the class's members.
  void functionDefinition(const FunctionDefStmt* f) {
    bool property = false;
    for (const Expr* d : f->decorators) {
      property = property || (d->kind == ExprKind::Name && static_cast<const NameExpr*>(d)->id == "property");
    }
    if (!inClass_ || !property || nesting_ >= kMaxNesting) {
      scope_->erase(std::string(f->name));  // a name bound to something that is not a string or list
      return;
    }
    StaticScope local = *scope_;
    Evaluator body(m_, local, imports_, nesting_ + 1, outer_);
    const Expr* returned = nullptr;
    for (const Stmt* s : f->body) {
      if (s->kind == StmtKind::Other && static_cast<const OtherStmt*>(s)->other == OtherStmtKind::Return) {
        returned = static_cast<const ReturnStmt*>(s)->value;
        break;
      }
      body.statement(s);
    }
    (*scope_)[std::string(f->name)] = returned ? ExprEvaluator(m_, local, outer_).value(returned, 0) : unknown();
  }

  // Cls.load_settings(__name__) and the like: a class method given the module's name copies
  // the class's upper-case members into the module.
  bool exportClass(const CallExpr* call) {
    if (call->func->kind != ExprKind::Attribute) return false;
    auto* attr = static_cast<const AttributeExpr*>(call->func);
    if (attr->value->kind != ExprKind::Name) return false;
    bool givenName = false;
    for (const Expr* a : call->args) {
      givenName = givenName || (a->kind == ExprKind::Name && static_cast<const NameExpr*>(a)->id == "__name__");
    }
    if (!givenName) return false;
    std::string prefix = std::string(static_cast<const NameExpr*>(attr->value)->id) + ".";
    std::vector<std::pair<std::string, StaticValue>> members;
    for (auto it = scope_->lower_bound(prefix); it != scope_->end() && it->first.starts_with(prefix); ++it) {
      std::string name = it->first.substr(prefix.size());
      bool upper = !name.empty() && name[0] != '_' && name.find('.') == std::string::npos &&
                   std::none_of(name.begin(), name.end(), [](char c) { return c >= 'a' && c <= 'z'; });
      if (upper) members.emplace_back(std::move(name), it->second);
    }
    for (auto& [name, value] : members) (*scope_)[name] = std::move(value);
    return !members.empty();
  }

  static constexpr int kMaxNesting = 16;
  const ParsedModule& m_;
  StaticScope* scope_;
  const ImportedScope& imports_;
  int nesting_;
  const StaticScope* outer_;
  bool inClass_ = false;
};

}  // namespace

StaticScope joinScopes(const StaticScope& a, const StaticScope& b) {
  StaticScope out;
  for (const auto& [name, value] : a) {
    auto other = b.find(name);
    out.emplace(name, join(&value, other == b.end() ? nullptr : &other->second));
  }
  for (const auto& [name, value] : b) {
    if (!a.count(name)) out.emplace(name, join(nullptr, &value));
  }
  return out;
}

StaticValue evaluateExpression(const ParsedModule& module, const Expr* expr, const StaticScope& scope) {
  return ExprEvaluator(module, scope).value(expr, 0);
}

void evaluateModuleScope(const ParsedModule& module, StaticScope& scope, const ImportedScope& imports) {
  Evaluator(module, scope, imports).statements(module.module().body);
}

}  // namespace ormsight::django
