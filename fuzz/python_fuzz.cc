// libFuzzer target: arbitrary bytes through the Python lexer and parser. Accepted inputs
// have their tree walked and every statement position computed, so dangling pointers or
// out-of-range offsets show up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "python/parser.h"
#include "python/source_text.h"
#include "python/syntax_tree.h"

using namespace ormsight::python;

namespace {

size_t sink = 0;

void touch(const Expr* e, size_t size) {
  if (!e) return;
  if (e->begin > e->end || e->end > size) __builtin_trap();
  switch (e->kind) {
    case ExprKind::Name: sink += static_cast<const NameExpr*>(e)->id.size(); break;
    case ExprKind::Attribute: {
      auto* a = static_cast<const AttributeExpr*>(e);
      sink += a->attr.size();
      touch(a->value, size);
      break;
    }
    case ExprKind::Call: {
      auto* c = static_cast<const CallExpr*>(e);
      touch(c->func, size);
      for (const Expr* arg : c->args) touch(arg, size);
      for (const Keyword& k : c->keywords) {
        sink += k.name.size();
        touch(k.value, size);
      }
      break;
    }
    case ExprKind::Constant: {
      std::string_view v = static_cast<const ConstantExpr*>(e)->value;
      for (char ch : v) sink += static_cast<unsigned char>(ch);
      break;
    }
    case ExprKind::List:
    case ExprKind::Tuple:
      for (const Expr* elt : static_cast<const SequenceExpr*>(e)->elts) touch(elt, size);
      break;
    case ExprKind::Subscript:
      touch(static_cast<const SubscriptExpr*>(e)->value, size);
      touch(static_cast<const SubscriptExpr*>(e)->slice, size);
      break;
    case ExprKind::Starred:
      touch(static_cast<const StarredExpr*>(e)->value, size);
      break;
    case ExprKind::Other:
      sink += static_cast<int>(static_cast<const OtherExpr*>(e)->other);
      break;
  }
}

void walk(Span<const Stmt*> body, const SourceText& text, size_t size) {
  for (const Stmt* s : body) {
    if (s->begin > size) __builtin_trap();
    Position p = text.position(s->begin);
    sink += p.line + p.column;
    switch (s->kind) {
      case StmtKind::FunctionDef: {
        auto* f = static_cast<const FunctionDefStmt*>(s);
        for (const Expr* d : f->decorators) touch(d, size);
        touch(f->returns, size);
        walk(f->body, text, size);
        break;
      }
      case StmtKind::ClassDef: {
        auto* c = static_cast<const ClassDefStmt*>(s);
        for (const Expr* b : c->bases) touch(b, size);
        for (const Keyword& k : c->keywords) touch(k.value, size);
        walk(c->body, text, size);
        break;
      }
      case StmtKind::Assign: {
        auto* a = static_cast<const AssignStmt*>(s);
        for (const Expr* t : a->targets) touch(t, size);
        touch(a->value, size);
        break;
      }
      case StmtKind::If: {
        auto* i = static_cast<const IfStmt*>(s);
        touch(i->test, size);
        walk(i->body, text, size);
        walk(i->orelse, text, size);
        break;
      }
      case StmtKind::Import:
        for (const ImportAlias& a : static_cast<const ImportStmt*>(s)->names) sink += a.name.size();
        break;
      case StmtKind::ImportFrom:
        for (const ImportAlias& a : static_cast<const ImportFromStmt*>(s)->names) sink += a.name.size();
        break;
      case StmtKind::Other:
        walk(static_cast<const OtherStmt*>(s)->body, text, size);
        break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  ParseResult r = parse(source);
  if (r.ok()) {
    SourceText text(source);
    walk(r.module->body, text, size);
  } else if (r.error.offset > size || r.error.message.empty()) {
    __builtin_trap();
  }
  return 0;
}
