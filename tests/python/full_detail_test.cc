// What a full-detail parse keeps: every call written anywhere in a statement or expression
// is reachable from the tree (the call-site pass depends on it), with the parts of the
// statements it types receivers from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/parser.h"
#include "python/syntax_tree.h"

namespace ormsight::python {
namespace {

// Collects the source text of each call it reaches by recursing through statements and
// expressions. The casts are unchecked and rely on the kind tags, so a node type whose layout
// changes needs its branch here changed too. What it does not descend into cannot show up in a
// test, so new syntax needs both a branch and a case.
struct Walker {
  std::string_view src;
  std::vector<std::string> calls;

  void expr(const Expr* e) {
    // Optional parts are null when the source leaves them out, such as the annotation of a bare
    // parameter, so callers pass them on without checking.
    if (!e) return;
    switch (e->kind) {
      case ExprKind::Attribute: expr(static_cast<const AttributeExpr*>(e)->value); break;
      case ExprKind::Call: {
        auto* c = static_cast<const CallExpr*>(e);
        // The call is recorded before its parts are visited, which puts outer calls ahead of inner
        // ones. Offsets are half-open: in "return f(a)" the call runs from 7 to 11, so four
        // characters are taken.
        calls.emplace_back(src.substr(c->begin, c->end - c->begin));
        expr(c->func);
        for (const Expr* a : c->args) expr(a);
        // Keyword values come after all the positional arguments, whatever order the call was
        // written in.
        for (const Keyword& k : c->keywords) expr(k.value);
        break;
      }
      case ExprKind::List: case ExprKind::Tuple:
        for (const Expr* x : static_cast<const SequenceExpr*>(e)->elts) expr(x);
        break;
      case ExprKind::Subscript:
        expr(static_cast<const SubscriptExpr*>(e)->value);
        expr(static_cast<const SubscriptExpr*>(e)->slice);
        break;
      case ExprKind::Starred: expr(static_cast<const StarredExpr*>(e)->value); break;
      case ExprKind::Other: {
        auto* o = static_cast<const OtherExpr*>(e);
        if (o->other == OtherExprKind::BinOp) {
          expr(static_cast<const BinOpExpr*>(e)->left);
          expr(static_cast<const BinOpExpr*>(e)->right);
        } else {
          // Each remaining kind under Other is read as a NestedExpr, whose parts are visited in
          // stored order. A kind with a different layout needs a branch of its own, as BinOp has.
          for (const Expr* x : static_cast<const NestedExpr*>(e)->parts) expr(x);
        }
        break;
      }
      default: break;
    }
  }

  void stmts(Span<const Stmt*> body) {
    for (const Stmt* s : body) stmt(s);
  }

  void stmt(const Stmt* s) {
    switch (s->kind) {
      case StmtKind::FunctionDef: {
        auto* f = static_cast<const FunctionDefStmt*>(s);
        // Decorators, parameters, return annotation and body follow source order, and within a
        // parameter the annotation precedes the default. For the case with `-> r()` this yields
        // a(), b(), r().
        for (const Expr* d : f->decorators) expr(d);
        for (const Parameter& p : f->params) {
          expr(p.annotation);
          expr(p.defaultValue);
        }
        expr(f->returns);
        stmts(f->body);
        break;
      }
      case StmtKind::ClassDef: {
        auto* c = static_cast<const ClassDefStmt*>(s);
        for (const Expr* b : c->bases) expr(b);
        stmts(c->body);
        break;
      }
      case StmtKind::Assign:
        for (const Expr* t : static_cast<const AssignStmt*>(s)->targets) expr(t);
        expr(static_cast<const AssignStmt*>(s)->value);
        break;
      case StmtKind::If:
        expr(static_cast<const IfStmt*>(s)->test);
        stmts(static_cast<const IfStmt*>(s)->body);
        stmts(static_cast<const IfStmt*>(s)->orelse);
        break;
      case StmtKind::Other: {
        auto* o = static_cast<const OtherStmt*>(s);
        switch (o->other) {
          case OtherStmtKind::Expr: expr(static_cast<const ExprStmt*>(s)->value); break;
          case OtherStmtKind::AugAssign: expr(static_cast<const AugAssignStmt*>(s)->value); break;
          case OtherStmtKind::Return: expr(static_cast<const ReturnStmt*>(s)->value); break;
          case OtherStmtKind::For: case OtherStmtKind::AsyncFor:
            expr(static_cast<const ForStmt*>(s)->target);
            expr(static_cast<const ForStmt*>(s)->iter);
            break;
          case OtherStmtKind::With: case OtherStmtKind::AsyncWith:
            for (const WithItem& w : static_cast<const WithStmt*>(s)->items) {
              expr(w.context);
              expr(w.target);
            }
            break;
          // The annotation is visited before the value, so `self.x: g() = a()` yields g() and then
          // a().
          case OtherStmtKind::AnnAssign:
            expr(static_cast<const AnnAssignStmt*>(s)->target);
            expr(static_cast<const AnnAssignStmt*>(s)->annotation);
            expr(static_cast<const AnnAssignStmt*>(s)->value);
            break;
          // These kinds share one list of expressions, visited before the nested statements. For
          // `match a()` with a guard `b()`, both come out ahead of the c() in the case body.
          case OtherStmtKind::While: case OtherStmtKind::Raise: case OtherStmtKind::Assert:
          case OtherStmtKind::Delete: case OtherStmtKind::Try: case OtherStmtKind::TryStar:
          case OtherStmtKind::Match: case OtherStmtKind::TypeAlias:
            for (const Expr* x : static_cast<const ExprListStmt*>(s)->exprs) expr(x);
            break;
          default: break;
        }
        // Runs for each kind under Other, after its own expressions. The nested blocks are all
        // reached through this one body: the for case expects the c() of its else branch, and the
        // try case the calls of its except and finally blocks.
        stmts(o->body);
        break;
      }
      default: break;
    }
  }
};

struct Case {
  const char* source;
  std::vector<std::string> calls;  // every call's text, outermost first, in source order
};

// The try case departs from source order: its except type b() is held in the expression list, so
// it comes before a() from the try block. A generator argument is listed first as part of the
// whole call and then by its own calls.
const Case kCases[] = {
    {"return f(a)\n", {"f(a)"}},
    {"x = a(1) or b(2) and not c(3)\n", {"a(1)", "b(2)", "c(3)"}},
    {"x = a() < b() <= c()\n", {"a()", "b()", "c()"}},
    {"x = a() if b() else c()\n", {"a()", "b()", "c()"}},
    {"x = {a(): b(), **c()}\n", {"a()", "b()", "c()"}},
    {"x = {a(), *b()}\n", {"a()", "b()"}},
    {"async def f():\n    await g(x)\n", {"g(x)"}},
    {"x = -a() + ~b()\n", {"a()", "b()"}},
    {"x = [a(y) for y in b() if c(y)]\n", {"a(y)", "b()", "c(y)"}},
    {"x = {k(): v() for k in a()}\n", {"k()", "v()", "a()"}},
    {"f(a(i) for i in b())\n", {"f(a(i) for i in b())", "a(i)", "b()"}},
    {"x = lambda: a(1)\n", {"a(1)"}},
    {"def g():\n    yield a()\n    yield from b()\n", {"a()", "b()"}},
    {"if (y := a()):\n    pass\n", {"a()"}},
    {"x = s[a():b()]\n", {"a()", "b()"}},
    {"for x in a():\n    b(x)\nelse:\n    c()\n", {"a()", "b(x)", "c()"}},
    {"async def f():\n    async for x in a():\n        pass\n", {"a()"}},
    {"with a() as x, b():\n    c()\n", {"a()", "b()", "c()"}},
    {"with (a() as x, b() as y):\n    pass\n", {"a()", "b()"}},
    {"x: T = a()\n", {"a()"}},
    {"self.x: g() = a()\n", {"g()", "a()"}},
    {"while a():\n    b()\n", {"a()", "b()"}},
    {"raise E(a()) from b()\n", {"E(a())", "a()", "b()"}},
    {"assert a(), b()\n", {"a()", "b()"}},
    {"del x[a()]\n", {"a()"}},
    {"try:\n    a()\nexcept b() as e:\n    c()\nfinally:\n    d()\n", {"b()", "a()", "c()", "d()"}},
    {"match a():\n    case 1 if b():\n        c()\n", {"a()", "b()", "c()"}},
    {"def f(x: A = a(), *args: B, k=b(), **kw: C) -> r():\n    pass\n", {"a()", "b()", "r()"}},
    {"type T = a()\n", {"a()"}},
};

TEST(FullDetail, EveryCallIsReachable) {
  for (const Case& c : kCases) {
    ParseResult r = parse(c.source, {ParseDetail::Full});
    // Fatal, because the walk below needs the module of a successful parse.
    ASSERT_TRUE(r.ok()) << c.source << r.error.message;
    Walker w{c.source, {}};
    w.stmts(r.module->body);
    // Comparing whole lists catches a lost call, a call visited twice and a wrong order alike.
    EXPECT_EQ(w.calls, c.calls) << c.source;
  }
}

TEST(FullDetail, KeepsParametersForTargetsAndWithTargets) {
  // The slash and the default None are there to show that the marker is not counted as a
  // parameter: five remain, a to e. The casts further down rely on the loop being the first body
  // statement and the with the second.
  std::string src =
      "def f(a, b: Post = None, /, *c, d: QuerySet[Post], **e):\n"
      "    for p in q:\n"
      "        pass\n"
      "    with ctx() as t:\n"
      "        pass\n";
  ParseResult r = parse(src, {ParseDetail::Full});
  ASSERT_TRUE(r.ok());
  auto* f = static_cast<const FunctionDefStmt*>(r.module->body[0]);
  ASSERT_EQ(f->params.size, 5u);
  const char* names[] = {"a", "b", "c", "d", "e"};
  // 0 is an ordinary parameter, 1 is written with one star and 2 with two. The keyword-only d
  // after *c is still 0.
  const uint8_t stars[] = {0, 0, 1, 0, 2};
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(f->params[i].name, names[i]);
    EXPECT_EQ(f->params[i].stars, stars[i]);
    // begin points at the name and not at the stars before it, so for *c the character found there
    // is "c".
    EXPECT_EQ(src.substr(f->params[i].begin, 1), names[i]);
  }
  // Index 1 is b, whose annotation Post is a plain name and whose default None is a constant.
  // Index 3 is d, where QuerySet[Post] is a subscript. The unannotated a holds a null pointer
  // rather than an empty node.
  EXPECT_EQ(f->params[1].annotation->kind, ExprKind::Name);
  EXPECT_EQ(f->params[1].defaultValue->kind, ExprKind::Constant);
  EXPECT_EQ(f->params[3].annotation->kind, ExprKind::Subscript);
  EXPECT_EQ(f->params[0].annotation, nullptr);
  auto* loop = static_cast<const ForStmt*>(f->body[0]);
  EXPECT_EQ(static_cast<const NameExpr*>(loop->target)->id, "p");
  EXPECT_EQ(static_cast<const NameExpr*>(loop->iter)->id, "q");
  auto* with = static_cast<const WithStmt*>(f->body[1]);
  ASSERT_EQ(with->items.size, 1u);
  EXPECT_EQ(static_cast<const NameExpr*>(with->items[0].target)->id, "t");

  // The facts parse keeps none of it.
  ParseResult facts = parse(src);
  // Without the Full option the same function has an empty parameter list although five are
  // written, so code that reads parameters has to ask for full detail.
  EXPECT_TRUE(static_cast<const FunctionDefStmt*>(facts.module->body[0])->params.empty());
}

}  // namespace
}  // namespace ormsight::python
