// The tree shapes later stages read: definitions with their starts, decorators and
// annotations, class bases and keywords, assignments, if/elif/else chains, imports, calls,
// constants with decoded values, displays, and normalised identifiers.
#include "python/parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/source_text.h"
#include "python/token.h"

namespace ormsight::python {
namespace {

// Records a gtest failure and returns null when the kind differs, so callers follow it with
// ASSERT_TRUE and stop before the pointer is used. The cast is backed only by the kind: T has to
// be the node type that belongs to k, and s must not be null, since its kind is read first.
template <typename T>
const T* as(const Stmt* s, StmtKind k) {
  EXPECT_EQ(s->kind, k);
  return s->kind == k ? static_cast<const T*>(s) : nullptr;
}
// The expression twin of the helper above; the pointer and enum types select the overload.
// ExprKind::Other and StmtKind::Other each cover several node shapes, so for those the `other`
// field has to be read as well before casting to a more specific type.
template <typename T>
const T* as(const Expr* e, ExprKind k) {
  EXPECT_EQ(e->kind, k);
  return e->kind == k ? static_cast<const T*>(e) : nullptr;
}

// The placeholder cannot be a Python identifier, so a wrong node kind makes the caller's EXPECT_EQ
// fail with a readable value instead of casting to the wrong type.
std::string_view nameOf(const Expr* e) {
  return e->kind == ExprKind::Name ? static_cast<const NameExpr*>(e)->id : "<not a name>";
}

// Checks only that the node is a constant, not which sort. True, None and numbers carry an empty
// value, so comparing the result with "" would not prove that the literal was an empty string.
std::string_view stringOf(const Expr* e) {
  if (e->kind != ExprKind::Constant) return "<not a constant>";
  return static_cast<const ConstantExpr*>(e)->value;
}

// Holds the text next to its tree because nodes carry byte offsets: tests need the same source to
// turn an offset into a position or to cut out the text a node covers.
struct Parsed {
  std::string source;
  ParseResult result;
  const Module& module() const { return *result.module; }
  Position at(uint32_t offset) const { return SourceText(source).position(offset); }
};

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot be used in a
// function that returns one. A failed parse therefore still comes back to the caller, which is why
// tests repeat ASSERT_TRUE on ok() before they touch module().
Parsed parseOk(std::string source) {
  Parsed p{std::move(source), {}};
  // The parameter has been moved from by now, so the parser must be given the member.
  p.result = parse(p.source);
  EXPECT_TRUE(p.result.ok()) << p.result.error.message << " at " << p.result.error.offset
                             << " in:\n" << p.source;
  return p;
}

TEST(Parser, DecoratedDefinitionsStartAtTheirKeyword) {
  Parsed p = parseOk(
      "@a.b\n"
      "@c(1)\n"
      "def f(x) -> models.Model:\n"
      "    pass\n"
      "@d\n"
      "async def g(): pass\n"
      "@e\n"
      "class C: pass\n");
  ASSERT_TRUE(p.result.ok());
  ASSERT_EQ(p.module().body.size, 3u);
  auto* f = as<FunctionDefStmt>(p.module().body[0], StmtKind::FunctionDef);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->name, "f");
  EXPECT_FALSE(f->isAsync);
  EXPECT_EQ(p.at(f->begin).line, 3u);
  EXPECT_EQ(p.at(f->begin).column, 0u);
  ASSERT_EQ(f->decorators.size, 2u);
  // Decorators keep source order: `a.b` is a bare attribute, `c(1)` a call.
  EXPECT_EQ(f->decorators[0]->kind, ExprKind::Attribute);
  EXPECT_EQ(f->decorators[1]->kind, ExprKind::Call);
  ASSERT_TRUE(f->returns);
  auto* ret = as<AttributeExpr>(f->returns, ExprKind::Attribute);
  ASSERT_TRUE(ret);
  // A dotted name nests to the left: the outer node holds the last part, and its value holds what
  // comes before the dot.
  EXPECT_EQ(ret->attr, "Model");
  EXPECT_EQ(nameOf(ret->value), "models");
  ASSERT_EQ(f->body.size, 1u);

  auto* g = as<FunctionDefStmt>(p.module().body[1], StmtKind::FunctionDef);
  ASSERT_TRUE(g);
  EXPECT_TRUE(g->isAsync);
  // Without `->` the annotation is a null pointer, so readers must test it before use.
  EXPECT_EQ(g->returns, nullptr);
  EXPECT_EQ(p.at(g->begin).line, 6u);  // the `async` keyword
  // Checks the offset against the text itself: five bytes from begin spell the keyword, so the
  // node starts at `async` and not at the `def` after it.
  EXPECT_EQ(p.source.substr(g->begin, 5), "async");

  auto* c = as<ClassDefStmt>(p.module().body[2], StmtKind::ClassDef);
  ASSERT_TRUE(c);
  EXPECT_EQ(p.at(c->begin).line, 8u);
  EXPECT_EQ(c->decorators.size, 1u);
}

TEST(Parser, ClassBasesKeywordsAndBody) {
  Parsed p = parseOk(
      "class Post(models.Model, Mixin, *more, metaclass=Meta, **opts):\n"
      "    title = models.CharField(max_length=10)\n"
      "    class Meta:\n"
      "        abstract = True\n");
  ASSERT_TRUE(p.result.ok());
  auto* c = as<ClassDefStmt>(p.module().body[0], StmtKind::ClassDef);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, "Post");
  // `*more` counts as a base, wrapped in a Starred node, so the three bases are models.Model,
  // Mixin and *more. Code walking the bases must expect entries that name no class.
  ASSERT_EQ(c->bases.size, 3u);
  EXPECT_EQ(c->bases[0]->kind, ExprKind::Attribute);
  EXPECT_EQ(nameOf(c->bases[1]), "Mixin");
  EXPECT_EQ(c->bases[2]->kind, ExprKind::Starred);
  ASSERT_EQ(c->keywords.size, 2u);
  EXPECT_EQ(c->keywords[0].name, "metaclass");
  EXPECT_EQ(nameOf(c->keywords[0].value), "Meta");
  // An empty name marks a `**` argument. `**opts` shares the keyword list with `metaclass=Meta`,
  // so a lookup by name passes over it, but a count of keywords includes it.
  EXPECT_EQ(c->keywords[1].name, "");
  ASSERT_EQ(c->body.size, 2u);
  auto* field = as<AssignStmt>(c->body[0], StmtKind::Assign);
  ASSERT_TRUE(field);
  auto* call = as<CallExpr>(field->value, ExprKind::Call);
  ASSERT_TRUE(call);
  // `max_length=10` goes only into the keywords; the positional list stays empty.
  EXPECT_EQ(call->args.size, 0u);
  ASSERT_EQ(call->keywords.size, 1u);
  EXPECT_EQ(call->keywords[0].name, "max_length");
  auto* meta = as<ClassDefStmt>(c->body[1], StmtKind::ClassDef);
  ASSERT_TRUE(meta);
  auto* abstract = as<AssignStmt>(meta->body[0], StmtKind::Assign);
  ASSERT_TRUE(abstract);
  auto* value = as<ConstantExpr>(abstract->value, ExprKind::Constant);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->constant, ConstantKind::True);
  EXPECT_EQ(p.at(abstract->begin).line, 4u);
  // The nested body is indented by two levels of four spaces, and begin points at the name after
  // them, hence column 8.
  EXPECT_EQ(p.at(abstract->begin).column, 8u);
}

TEST(Parser, AssignmentTargetsAndDisplays) {
  Parsed p = parseOk("a = b.c = [1, 'x', *d]\n__all__ = ('p', \"q\",)\n(e), f[0] = g = ()\n");
  ASSERT_TRUE(p.result.ok());
  auto* s = as<AssignStmt>(p.module().body[0], StmtKind::Assign);
  ASSERT_TRUE(s);
  // A chained assignment is one statement with one value. Its targets are listed left to right, so
  // `a` comes first and `b.c` second.
  ASSERT_EQ(s->targets.size, 2u);
  EXPECT_EQ(nameOf(s->targets[0]), "a");
  EXPECT_EQ(s->targets[1]->kind, ExprKind::Attribute);
  auto* list = as<SequenceExpr>(s->value, ExprKind::List);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->elts.size, 3u);
  EXPECT_EQ(list->elts[2]->kind, ExprKind::Starred);
  EXPECT_EQ(stringOf(list->elts[1]), "x");

  auto* all = as<AssignStmt>(p.module().body[1], StmtKind::Assign);
  ASSERT_TRUE(all);
  auto* tuple = as<SequenceExpr>(all->value, ExprKind::Tuple);
  ASSERT_TRUE(tuple);
  // The comma after the last element adds nothing: two strings give two elements.
  ASSERT_EQ(tuple->elts.size, 2u);
  EXPECT_EQ(stringOf(tuple->elts[0]), "p");
  EXPECT_EQ(stringOf(tuple->elts[1]), "q");

  auto* third = as<AssignStmt>(p.module().body[2], StmtKind::Assign);
  ASSERT_TRUE(third);
  ASSERT_EQ(third->targets.size, 2u);
  // The target `(e), f[0]` is a tuple made by its comma, without brackets of its own. The
  // parentheses around `e` leave no node behind, so the first element is directly a name.
  auto* lhs = as<SequenceExpr>(third->targets[0], ExprKind::Tuple);
  ASSERT_TRUE(lhs);
  EXPECT_EQ(nameOf(lhs->elts[0]), "e");
  EXPECT_EQ(lhs->elts[1]->kind, ExprKind::Subscript);
  auto* empty = as<SequenceExpr>(third->value, ExprKind::Tuple);
  ASSERT_TRUE(empty);
  // `()` is a tuple with no elements, not a missing value.
  EXPECT_EQ(empty->elts.size, 0u);
}

TEST(Parser, OtherAssignmentsAreNotPlainAssignments) {
  EXPECT_FALSE(parse("c := 3\n").ok());  // a walrus statement needs parentheses
  Parsed q = parseOk("a: int = 1\nb += 2\n(c := 3)\n");
  ASSERT_TRUE(q.result.ok());
  ASSERT_EQ(q.module().body.size, 3u);
  // Only plain `=` gives StmtKind::Assign. Code that looks just for that kind will not see
  // annotated or augmented assignments; the second tag, `other`, tells these apart.
  for (const Stmt* s : q.module().body) EXPECT_EQ(s->kind, StmtKind::Other);
  EXPECT_EQ(static_cast<const OtherStmt*>(q.module().body[0])->other, OtherStmtKind::AnnAssign);
  EXPECT_EQ(static_cast<const OtherStmt*>(q.module().body[1])->other, OtherStmtKind::AugAssign);
  // With its parentheses the walrus is an ordinary expression statement, so the name it binds does
  // not show up as an assignment target.
  EXPECT_EQ(static_cast<const OtherStmt*>(q.module().body[2])->other, OtherStmtKind::Expr);
}

// Settings are built by joining, extending and appending lists: the operands, the augmented
// target and the called expression are kept, with left-to-right grouping and precedence intact.
TEST(Parser, OperandsOfSettingsBuildingStatements) {
  Parsed q = parseOk(
      "A = B + C - D * E ** F\n"
      "A += ['x']\n"
      "A.append('y')\n"
      "-a ** b\n");
  ASSERT_TRUE(q.result.ok());
  auto* assign = as<AssignStmt>(q.module().body[0], StmtKind::Assign);
  ASSERT_TRUE(assign);
  // Checks both tags, kind and then `other`, before the cast. Unlike as(), it records no failure
  // itself, so each result needs its own ASSERT_TRUE.
  auto binop = [](const Expr* e) -> const BinOpExpr* {
    if (e->kind != ExprKind::Other) return nullptr;
    auto* o = static_cast<const OtherExpr*>(e);
    return o->other == OtherExprKind::BinOp ? static_cast<const BinOpExpr*>(o) : nullptr;
  };
  const BinOpExpr* minus = binop(assign->value);  // (B + C) - (D * (E ** F))
  ASSERT_TRUE(minus);
  // The operator is stored as the token kind narrowed to one byte, so the expected token needs the
  // same cast.
  EXPECT_EQ(minus->op, static_cast<uint8_t>(Tok::Minus));
  // `+` and `-` have equal precedence and group to the left, so B + C is the left operand of the
  // minus. Grouping to the right would make B alone the left operand.
  const BinOpExpr* plus = binop(minus->left);
  ASSERT_TRUE(plus);
  EXPECT_EQ(plus->op, static_cast<uint8_t>(Tok::Plus));
  EXPECT_EQ(nameOf(plus->left), "B");
  EXPECT_EQ(nameOf(plus->right), "C");
  const BinOpExpr* times = binop(minus->right);
  ASSERT_TRUE(times);
  EXPECT_EQ(nameOf(times->left), "D");
  // `**` binds tighter than `*`, so the whole of E ** F is the right operand of the product.
  const BinOpExpr* power = binop(times->right);
  ASSERT_TRUE(power);
  EXPECT_EQ(power->op, static_cast<uint8_t>(Tok::DoubleStar));
  EXPECT_EQ(nameOf(power->left), "E");
  EXPECT_EQ(nameOf(power->right), "F");
  // In `A = B + C - D * E ** F` the B is at byte 4 and the F at byte 21. The outer node spans both
  // operands, and its end is one past the last byte, giving 22.
  EXPECT_EQ(minus->begin, 4u);
  EXPECT_EQ(minus->end, 22u);

  auto* aug = static_cast<const AugAssignStmt*>(q.module().body[1]);
  // The tag is asserted before the fields that only an augmented assignment has are read through
  // the cast pointer.
  ASSERT_EQ(aug->other, OtherStmtKind::AugAssign);
  EXPECT_EQ(aug->op, static_cast<uint8_t>(Tok::PlusEqual));
  EXPECT_EQ(nameOf(aug->target), "A");
  auto* list = as<SequenceExpr>(aug->value, ExprKind::List);
  ASSERT_TRUE(list);
  EXPECT_EQ(stringOf(list->elts[0]), "x");

  auto* call = static_cast<const ExprStmt*>(q.module().body[2]);
  ASSERT_EQ(call->other, OtherStmtKind::Expr);
  auto* c = as<CallExpr>(call->value, ExprKind::Call);
  ASSERT_TRUE(c);
  // The method name is the attribute of the called expression, which is how an append on a
  // settings list can be recognised.
  EXPECT_EQ(static_cast<const AttributeExpr*>(c->func)->attr, "append");
  EXPECT_EQ(stringOf(c->args[0]), "y");

  // The unary minus binds looser than **: the statement's value is -(a ** b).
  auto* neg = static_cast<const ExprStmt*>(q.module().body[3]);
  ASSERT_EQ(neg->value->kind, ExprKind::Other);
  EXPECT_EQ(static_cast<const OtherExpr*>(neg->value)->other, OtherExprKind::UnaryOp);
}

TEST(Parser, IfElifElseChain) {
  Parsed p = parseOk(
      "if TYPE_CHECKING:\n"
      "    import a\n"
      "elif x:\n"
      "    b = 1\n"
      "elif y: pass\n"
      "else:\n"
      "    c = 2\n"
      "    d = 3\n");
  ASSERT_TRUE(p.result.ok());
  auto* top = as<IfStmt>(p.module().body[0], StmtKind::If);
  ASSERT_TRUE(top);
  EXPECT_FALSE(top->isElif);
  EXPECT_EQ(nameOf(top->test), "TYPE_CHECKING");
  ASSERT_EQ(top->body.size, 1u);
  // An `elif` is not a sibling of the `if`: it is the only statement in the orelse of the branch
  // before it, so a chain is walked by following orelse downwards.
  ASSERT_EQ(top->orelse.size, 1u);
  auto* elif1 = as<IfStmt>(top->orelse[0], StmtKind::If);
  ASSERT_TRUE(elif1);
  // The flag is what separates `elif y:` from an `else:` holding a lone nested `if`, as both put a
  // single IfStmt in orelse.
  EXPECT_TRUE(elif1->isElif);
  EXPECT_EQ(p.at(elif1->begin).line, 3u);
  auto* elif2 = as<IfStmt>(elif1->orelse[0], StmtKind::If);
  ASSERT_TRUE(elif2);
  EXPECT_TRUE(elif2->isElif);
  // The last `else` has no node of its own. Its two statements, c = 2 and d = 3, sit directly in
  // the orelse of the second elif.
  ASSERT_EQ(elif2->orelse.size, 2u);
  EXPECT_EQ(elif2->orelse[1]->kind, StmtKind::Assign);
}

TEST(Parser, ImportsWithLevelsAndAliases) {
  Parsed p = parseOk(
      "import os.path as p, sys\n"
      "from ..shop.models import (Product as P, Order,)\n"
      "from . import views\n"
      "from .... import x\n"
      "from a import *\n"
      "import  a . b\n");
  ASSERT_TRUE(p.result.ok());
  auto* imp = as<ImportStmt>(p.module().body[0], StmtKind::Import);
  ASSERT_TRUE(imp);
  ASSERT_EQ(imp->names.size, 2u);
  // A dotted module is one string, not a chain of attributes, and a missing alias is an empty
  // string.
  EXPECT_EQ(imp->names[0].name, "os.path");
  EXPECT_EQ(imp->names[0].asname, "p");
  EXPECT_EQ(imp->names[1].name, "sys");
  EXPECT_EQ(imp->names[1].asname, "");

  auto* from = as<ImportFromStmt>(p.module().body[1], StmtKind::ImportFrom);
  ASSERT_TRUE(from);
  // The leading dots are only counted here; the module text starts after them. `..shop.models`
  // gives level 2 and "shop.models".
  EXPECT_EQ(from->level, 2u);
  EXPECT_EQ(from->module, "shop.models");
  ASSERT_EQ(from->names.size, 2u);
  EXPECT_EQ(from->names[0].name, "Product");
  EXPECT_EQ(from->names[0].asname, "P");
  EXPECT_EQ(from->names[1].name, "Order");

  auto* rel = as<ImportFromStmt>(p.module().body[2], StmtKind::ImportFrom);
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->level, 1u);
  // With nothing but dots before `import`, the module is empty and the level alone says where to
  // look.
  EXPECT_EQ(rel->module, "");
  auto* deep = as<ImportFromStmt>(p.module().body[3], StmtKind::ImportFrom);
  ASSERT_TRUE(deep);
  EXPECT_EQ(deep->level, 4u);  // "..." is one token worth three levels
  auto* star = as<ImportFromStmt>(p.module().body[4], StmtKind::ImportFrom);
  ASSERT_TRUE(star);
  // A star import is an ordinary entry whose name is "*", so code that binds imported names has to
  // treat it separately.
  EXPECT_EQ(star->names[0].name, "*");
  auto* spaced = as<ImportStmt>(p.module().body[5], StmtKind::Import);
  ASSERT_TRUE(spaced);
  // Python allows spaces around the dots; the stored name drops them, so it compares equal to the
  // usual spelling.
  EXPECT_EQ(spaced->names[0].name, "a.b");
}

TEST(Parser, CallArgumentsInOrder) {
  Parsed p = parseOk("x = models.ForeignKey('auth.User', *rest, to=User, related_name='posts', **kw)\n");
  ASSERT_TRUE(p.result.ok());
  auto* s = as<AssignStmt>(p.module().body[0], StmtKind::Assign);
  ASSERT_TRUE(s);
  auto* call = as<CallExpr>(s->value, ExprKind::Call);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->func->kind, ExprKind::Attribute);
  // Positional and `*` arguments share one list, keyword and `**` arguments the other, each in
  // source order. A Starred entry may stand for any number of values, so positions after one are
  // not fixed.
  ASSERT_EQ(call->args.size, 2u);
  EXPECT_EQ(stringOf(call->args[0]), "auth.User");
  EXPECT_EQ(call->args[1]->kind, ExprKind::Starred);
  ASSERT_EQ(call->keywords.size, 3u);
  EXPECT_EQ(call->keywords[0].name, "to");
  EXPECT_EQ(nameOf(call->keywords[0].value), "User");
  EXPECT_EQ(call->keywords[1].name, "related_name");
  EXPECT_EQ(stringOf(call->keywords[1].value), "posts");
  EXPECT_EQ(call->keywords[2].name, "");
  // The call's range runs up to and including its closing parenthesis, as end is one past it.
  EXPECT_EQ(p.source.substr(call->begin, call->end - call->begin).back(), ')');
}

TEST(Parser, StringValuesAreDecodedAndJoined) {
  // The sources are C++ literals, so `\\n` reaches the parser as a backslash and an n, while
  // `\r\n` is a real line break. Expected text is UTF-8; the octal escape 101 is 65, the letter A.
  struct {
    const char* source;
    ConstantKind kind;
    // A std::string rather than a C string, because the bytes case starts with a zero byte and
    // needs its explicit length of 3.
    std::string value;
  } cases[] = {
      {"x = 'plain'\n", ConstantKind::String, "plain"},
      {"x = 'a' \"b\" '''c'''\n", ConstantKind::String, "abc"},
      {"x = 'tab\\there\\n'\n", ConstantKind::String, "tab\there\n"},
      {"x = r'raw\\n'\n", ConstantKind::String, "raw\\n"},
      {"x = '\\x41\\u00e9\\U0001F600\\101'\n", ConstantKind::String, "A\xC3\xA9\xF0\x9F\x98\x80" "A"},
      {"x = '\\N{EM DASH}\\N{latin small letter a}'\n", ConstantKind::String, "\xE2\x80\x94" "a"},
      {"x = 'line\\\ncontinued'\n", ConstantKind::String, "linecontinued"},
      {"x = '''a\r\nb\rc'''\n", ConstantKind::String, "a\nb\nc"},
      {"x = 'unknown \\d escape'\n", ConstantKind::String, "unknown \\d escape"},
      {"x = b'\\x00\\xff' b'z'\n", ConstantKind::Bytes, std::string("\0\xff" "z", 3)},
      {"x = u'u'\n", ConstantKind::String, "u"},
  };
  for (const auto& c : cases) {
    Parsed p = parseOk(c.source);
    ASSERT_TRUE(p.result.ok()) << c.source;
    auto* s = as<AssignStmt>(p.module().body[0], StmtKind::Assign);
    ASSERT_TRUE(s);
    auto* k = as<ConstantExpr>(s->value, ExprKind::Constant);
    ASSERT_TRUE(k) << c.source;
    EXPECT_EQ(k->constant, c.kind) << c.source;
    EXPECT_EQ(std::string(k->value), c.value) << c.source;
  }
  // f-strings and t-strings are kept as other expressions.
  Parsed f = parseOk("x = f'{a}' 'b'\ny = t'{a}'\n");
  ASSERT_TRUE(f.result.ok());
  auto* fs = static_cast<const AssignStmt*>(f.module().body[0]);
  // One f-string among adjacent literals turns the whole joined expression into a JoinedStr, even
  // though 'b' is plain.
  ASSERT_EQ(fs->value->kind, ExprKind::Other);
  EXPECT_EQ(static_cast<const OtherExpr*>(fs->value)->other, OtherExprKind::JoinedStr);
  auto* ts = static_cast<const AssignStmt*>(f.module().body[1]);
  EXPECT_EQ(static_cast<const OtherExpr*>(ts->value)->other, OtherExprKind::TemplateStr);
}

// Bytes that stand for themselves are copied a run at a time, found sixteen at a time: an
// escape, a carriage return or an f-string brace at every place around those blocks must
// decode as one at the start does, and an error must point at its own backslash.
TEST(Parser, StringValuesAroundTheScanBlocks) {
  // `special` is placed between two runs of ordinary letters, and only that part may change in
  // decoding: the expected value is head + decoded + tail.
  struct Case {
    const char* prefix;
    const char* quote;
    std::string special;  // as written in the literal
    std::string decoded;  // what it stands for
  };
  // The raw case must keep its backslash, and the bytes case must give the single byte 0xff rather
  // than a UTF-8 sequence. Real line breaks appear only with triple quotes, since a single-quoted
  // literal cannot hold them.
  const std::vector<Case> cases = {
      {"", "'", "\\n", "\n"},
      {"", "'''", "\r\n", "\n"},
      {"", "'''", "\r", "\n"},
      {"r", "'", "\\n", "\\n"},
      {"b", "'", "\\xff", "\xff"},
      {"", "'", "{}", "{}"},  // braces are plain text outside f-strings
  };
  // Forty letters cover two blocks of sixteen and eight bytes more. With each insertion point from
  // 0 to length, that makes 861 layouts, each tried with every case.
  for (size_t length = 0; length <= 40; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      const std::string head(at, 'x'), tail(length - at, 'y');
      for (const Case& c : cases) {
        const std::string source = std::string("x = ") + c.prefix + c.quote + head + c.special + tail + c.quote + "\n";
        SCOPED_TRACE(source);
        // Calls parse directly, keeping the source in a local that lives as long as the result.
        ParseResult r = parse(source);
        ASSERT_TRUE(r.ok()) << r.error.message;
        auto* s = static_cast<const AssignStmt*>(r.module->body[0]);
        ASSERT_EQ(s->value->kind, ExprKind::Constant);
        EXPECT_EQ(std::string(static_cast<const ConstantExpr*>(s->value)->value), head + c.decoded + tail);
      }
      // An error points at its escape's backslash. In an f-string's text a doubled brace is
      // text and a lone '}' is refused.
      const std::string head5 = "x = '" + head;
      ParseResult bad = parse(head5 + "\\N{no such name}" + tail + "'\n");
      ASSERT_FALSE(bad.ok());
      // The text before the literal's body, `x = '`, is 5 bytes, so with 17 letters in head the
      // error must be at offset 22, not at the start of the string or of the run being copied.
      EXPECT_EQ(bad.error.offset, head5.size()) << bad.error.message;
      EXPECT_TRUE(parse("x = f'" + head + "}}{a}" + tail + "'\n").ok()) << at;
      EXPECT_FALSE(parse("x = f'" + head + "}" + tail + "'\n").ok()) << at;
    }
  }
}

TEST(Parser, ConstantsOtherThanStrings) {
  Parsed p = parseOk("x = (True, False, None, 1.5j, ...)\n");
  ASSERT_TRUE(p.result.ok());
  auto* t = static_cast<const SequenceExpr*>(static_cast<const AssignStmt*>(p.module().body[0])->value);
  ConstantKind want[] = {ConstantKind::True, ConstantKind::False, ConstantKind::None,
                         ConstantKind::Number, ConstantKind::Ellipsis};
  ASSERT_EQ(t->elts.size, 5u);
  for (uint32_t i = 0; i < 5; ++i) {
    auto* k = as<ConstantExpr>(t->elts[i], ExprKind::Constant);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->constant, want[i]);
    // Only strings and bytes carry a decoded value; for these constants the kind says all that is
    // kept, and a number's digits are not in value.
    EXPECT_TRUE(k->value.empty());
  }
}

TEST(Parser, IdentifiersAreNfkcNormalised) {
  // Fullwidth x, the black-letter H, and a decomposed e + combining acute accent.
  Parsed p = parseOk("\xEF\xBD\x98 = \xE2\x84\x8C.\xEF\xBD\x81ttr\ne\xCC\x81 = 1\n");
  ASSERT_TRUE(p.result.ok());
  auto* s = as<AssignStmt>(p.module().body[0], StmtKind::Assign);
  ASSERT_TRUE(s);
  // Python treats names as equal when their NFKC forms match, so the tree holds the normalised
  // form and later lookups can compare bytes.
  EXPECT_EQ(nameOf(s->targets[0]), "x");
  auto* attr = as<AttributeExpr>(s->value, ExprKind::Attribute);
  ASSERT_TRUE(attr);
  EXPECT_EQ(nameOf(attr->value), "H");
  // Only the first letter is fullwidth in the source; the ASCII rest of the name has to survive
  // unchanged.
  EXPECT_EQ(attr->attr, "attr");
  auto* s2 = as<AssignStmt>(p.module().body[1], StmtKind::Assign);
  ASSERT_TRUE(s2);
  // The letter e and its combining accent, three bytes in the source, compose into the two-byte é.
  EXPECT_EQ(nameOf(s2->targets[0]), "\xC3\xA9");
}

TEST(Parser, NestedStatementsAreKeptInOtherStatements) {
  Parsed p = parseOk(
      "for x in y:\n"
      "    def f(): pass\n"
      "else:\n"
      "    class A: pass\n"
      "try:\n"
      "    a = 1\n"
      "except E:\n"
      "    b = 2\n"
      "finally:\n"
      "    c = 3\n"
      "match m:\n"
      "    case 1:\n"
      "        d = 4\n");
  ASSERT_TRUE(p.result.ok());
  auto* loop = as<OtherStmt>(p.module().body[0], StmtKind::Other);
  ASSERT_TRUE(loop);
  EXPECT_EQ(loop->other, OtherStmtKind::For);
  // The loop body and its `else` are joined into one list in source order: the function comes from
  // the first, the class from the second. The tree does not show which clause a statement came
  // from.
  ASSERT_EQ(loop->body.size, 2u);
  EXPECT_EQ(loop->body[0]->kind, StmtKind::FunctionDef);
  EXPECT_EQ(loop->body[1]->kind, StmtKind::ClassDef);
  auto* tryStmt = as<OtherStmt>(p.module().body[1], StmtKind::Other);
  ASSERT_TRUE(tryStmt);
  // One statement each from `try`, `except` and `finally`, gathered in the same list.
  EXPECT_EQ(tryStmt->body.size, 3u);
  auto* match = as<OtherStmt>(p.module().body[2], StmtKind::Other);
  ASSERT_TRUE(match);
  EXPECT_EQ(match->other, OtherStmtKind::Match);
  EXPECT_EQ(match->body.size, 1u);
}

TEST(Parser, ErrorsCarryAnOffsetAndAMessage) {
  struct {
    const char* source;
    // Kept as text, so the line found is turned into a string before the comparison.
    const char* line;  // the line the error is reported on
  } cases[] = {
      {"x = 1\ny = (\n", "2"},
      {"def f(:\n    pass\n", "1"},
      {"if x:\npass\n", "2"},
      {"x = 1\n  y = 2\n", "2"},
      {"s = 'abc\n", "1"},
      {"a = 1\nb = 01\n", "2"},
      {"print 'x'\n", "1"},
  };
  for (const auto& c : cases) {
    // A named string, because the same text is parsed first and then used to turn the error's
    // offset into a line.
    std::string source = c.source;
    ParseResult r = parse(source);
    ASSERT_FALSE(r.ok()) << source;
    EXPECT_FALSE(r.error.message.empty());
    EXPECT_EQ(std::to_string(SourceText(source).position(r.error.offset).line), c.line)
        << source << " -> " << r.error.message;
  }
}

}  // namespace
}  // namespace ormsight::python
