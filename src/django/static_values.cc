#include "django/static_values.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "python/token.h"

namespace ormsight::django {

using namespace python;

namespace {

StaticValue unknown() { return {}; }

// Appends `v` to `list` as list.extend(v) or list + v would.
void extendWith(StaticValue& list, const StaticValue& v) {
  if (v.kind == StaticValue::Kind::List) {
    list.items.insert(list.items.end(), v.items.begin(), v.items.end());
    list.complete = list.complete && v.complete;
  } else {
    list.complete = false;
  }
}

StaticValue evaluate(const ParsedModule& m, const Expr* e, const StaticScope& scope, int depth);

StaticValue sequence(const ParsedModule& m, Span<const Expr*> elts, const StaticScope& scope, int depth) {
  StaticValue list;
  list.kind = StaticValue::Kind::List;
  for (const Expr* elt : elts) {
    if (elt->kind == ExprKind::Starred) {
      extendWith(list, evaluate(m, static_cast<const StarredExpr*>(elt)->value, scope, depth + 1));
      continue;
    }
    StaticValue v = evaluate(m, elt, scope, depth + 1);
    if (v.kind == StaticValue::Kind::String) {
      list.items.push_back(std::move(v.text));
    } else {
      list.complete = false;
    }
  }
  return list;
}

StaticValue evaluate(const ParsedModule& m, const Expr* e, const StaticScope& scope, int depth) {
  if (e == nullptr || depth > 64) return unknown();
  switch (e->kind) {
    case ExprKind::Constant: {
      auto* c = static_cast<const ConstantExpr*>(e);
      return c->constant == ConstantKind::String ? StaticValue::string(std::string(c->value)) : unknown();
    }
    case ExprKind::Name: {
      auto it = scope.find(static_cast<const NameExpr*>(e)->id);
      return it == scope.end() ? unknown() : it->second;
    }
    case ExprKind::List:
    case ExprKind::Tuple:
      return sequence(m, static_cast<const SequenceExpr*>(e)->elts, scope, depth);
    case ExprKind::Call: {
      // list(X) and tuple(X) of a readable list are that list.
      auto* call = static_cast<const CallExpr*>(e);
      if (call->func->kind != ExprKind::Name || call->args.size != 1 || !call->keywords.empty()) return unknown();
      std::string_view f = static_cast<const NameExpr*>(call->func)->id;
      if (f != "list" && f != "tuple") return unknown();
      StaticValue v = evaluate(m, call->args[0], scope, depth + 1);
      return v.kind == StaticValue::Kind::List ? v : unknown();
    }
    case ExprKind::Other: {
      auto* o = static_cast<const OtherExpr*>(e);
      if (o->other != OtherExprKind::BinOp) return unknown();
      auto* b = static_cast<const BinOpExpr*>(o);
      if (b->op != static_cast<uint8_t>(Tok::Plus)) return unknown();
      StaticValue left = evaluate(m, b->left, scope, depth + 1);
      StaticValue right = evaluate(m, b->right, scope, depth + 1);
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
    default:
      return unknown();
  }
}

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
  Evaluator(const ParsedModule& m, StaticScope& scope, const ImportedScope& imports)
      : m_(m), scope_(scope), imports_(imports) {}

  void statements(Span<const Stmt*> body) {
    for (const Stmt* s : body) statement(s);
  }

 private:
  void assign(const Expr* target, const StaticValue& v) {
    if (target->kind == ExprKind::Name) {
      scope_[std::string(static_cast<const NameExpr*>(target)->id)] = v;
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
    auto it = scope_.find(static_cast<const NameExpr*>(attr->value)->id);
    if (it == scope_.end() || it->second.kind != StaticValue::Kind::List) return;
    StaticValue& list = it->second;
    std::string_view method = attr->attr;
    auto arg = [&](uint32_t i) { return evaluate(m_, call->args[i], scope_, 0); };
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
      std::optional<long> index = integerLiteral(m_, call->args[0]);
      if (v.kind != StaticValue::Kind::String || !index) {
        list.complete = false;
        return;
      }
      long n = static_cast<long>(list.items.size());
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
          if (!name.empty() && name[0] != '_') scope_[name] = value;
        }
        continue;
      }
      std::string_view bound = alias.asname.empty() ? alias.name : alias.asname;
      auto it = imported.find(alias.name);
      scope_[std::string(bound)] = it == imported.end() ? unknown() : it->second;
    }
  }

  void statement(const Stmt* s) {
    switch (s->kind) {
      case StmtKind::Assign: {
        auto* a = static_cast<const AssignStmt*>(s);
        StaticValue v = evaluate(m_, a->value, scope_, 0);
        for (const Expr* t : a->targets) assign(t, v);
        return;
      }
      case StmtKind::If: {
        auto* i = static_cast<const IfStmt*>(s);
        statements(i->body);
        statements(i->orelse);
        return;
      }
      case StmtKind::ImportFrom:
        importFrom(static_cast<const ImportFromStmt*>(s));
        return;
      case StmtKind::Import: {
        for (const ImportAlias& alias : static_cast<const ImportStmt*>(s)->names) {
          std::string_view bound = alias.asname.empty() ? alias.name.substr(0, alias.name.find('.')) : alias.asname;
          scope_.erase(std::string(bound));
        }
        return;
      }
      case StmtKind::FunctionDef:
      case StmtKind::ClassDef:
        // Binds a name to something that is not a string or a list.
        scope_.erase(std::string(s->kind == StmtKind::FunctionDef ? static_cast<const FunctionDefStmt*>(s)->name
                                                                 : static_cast<const ClassDefStmt*>(s)->name));
        return;
      case StmtKind::Other:
        break;
    }
    auto* o = static_cast<const OtherStmt*>(s);
    if (o->other == OtherStmtKind::AugAssign) {
      auto* a = static_cast<const AugAssignStmt*>(o);
      if (a->target->kind != ExprKind::Name) return;
      auto it = scope_.find(static_cast<const NameExpr*>(a->target)->id);
      if (it == scope_.end()) return;
      if (a->op != static_cast<uint8_t>(Tok::PlusEqual)) {
        it->second = unknown();
        return;
      }
      StaticValue v = evaluate(m_, a->value, scope_, 0);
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
    if (o->other == OtherStmtKind::Expr) {
      const Expr* value = static_cast<const ExprStmt*>(o)->value;
      if (value->kind == ExprKind::Call) methodCall(static_cast<const CallExpr*>(value));
      return;
    }
    statements(o->body);
  }

  const ParsedModule& m_;
  StaticScope& scope_;
  const ImportedScope& imports_;
};

}  // namespace

StaticValue evaluateExpression(const ParsedModule& module, const Expr* expr, const StaticScope& scope) {
  return evaluate(module, expr, scope, 0);
}

void evaluateModuleScope(const ParsedModule& module, StaticScope& scope, const ImportedScope& imports) {
  Evaluator(module, scope, imports).statements(module.module().body);
}

}  // namespace ormsight::django
