// Statements: simple statements, blocks and every compound statement.
#include "python/parser_internal.h"

namespace ormsight::python {
namespace {

// Turns tokens into statement nodes. statement() sends block keywords to compoundStatement() and
// the rest to simpleStatements(), and each finished node is pushed on stmtScratch_. Nested lists
// share the scratch stacks: a function notes the height, lets its children push above it, and then
// takes off that tail as a span. The full_ flag decides for many statements whether expressions
// are stored in the node or only checked. Failures return false or null and are passed up, except
// that a tentative `match` and parenthesised `with` items can rewind to a mark and be read another
// way.
bool isSingleTarget(const Expr* e) {
  return e->kind == ExprKind::Name || e->kind == ExprKind::Attribute ||
         e->kind == ExprKind::Subscript;
}

}  // namespace

bool Parser::statements(bool topLevel) {
  while (kind() != Tok::EndMarker && (topLevel || kind() != Tok::Dedent)) {
    // A nested list ends at its Dedent and leaves it for the caller. At top level the loop keeps
    // going, so a stray Dedent arrives here and is an error.
    if (kind() == Tok::Dedent) return failHere();
    if (!statement()) return false;
  }
  return true;
}

bool Parser::statement() {
  uint32_t b = begin();
  switch (kind()) {
    case Tok::Def: case Tok::If: case Tok::Class: case Tok::With: case Tok::For:
    case Tok::Try: case Tok::While: case Tok::At: case Tok::Async: {
      const Stmt* s = compoundStatement(b);
      if (!s) return false;
      stmtScratch_.push_back(s);
      return true;
    }
    case Tok::Indent:
      return fail(b, "unexpected indent");
    case Tok::Name:
      if (isSoft("match")) {
        // `match` may also be an ordinary name, so the statement form is tried first. A null with
        // the position unmoved means another reading is possible, as for `match = 1`; a null after
        // moving is a real syntax error.
        Mark m = mark();
        const Stmt* s = matchStatement();
        if (s) {
          stmtScratch_.push_back(s);
          return true;
        }
        if (p_ != m.p) return false;  // committed to a match statement and failed
        reset(m);
      }
      return simpleStatements();
    default:
      return simpleStatements();
  }
}

bool Parser::simpleStatements() {
  for (;;) {
    const Stmt* s = simpleStatement();
    if (!s) return false;
    stmtScratch_.push_back(s);
    // A semicolon directly before the newline ends the line, so `a; b;` gives two statements
    // rather than asking for a third.
    if (accept(Tok::Semi)) {
      if (kind() == Tok::Newline) break;
      continue;
    }
    break;
  }
  return expect(Tok::Newline);
}

const Stmt* Parser::simpleStatement() {
  uint32_t b = begin();
  auto atEnd = [&] { return kind() == Tok::Newline || kind() == Tok::Semi; };
  switch (kind()) {
    case Tok::Return: {
      advance();
      const Expr* value = nullptr;
      if (!atEnd() && !(value = starExpressions())) return nullptr;
      // The value has been parsed, and so checked, in both modes; only the full node stores it.
      if (!full_) return otherStmt(OtherStmtKind::Return, b);
      auto* r = stmt<ReturnStmt>(StmtKind::Other, b);
      r->other = OtherStmtKind::Return;
      r->value = value;
      return r;
    }
    case Tok::Import:
      return importName();
    case Tok::From:
      return importFrom();
    case Tok::Raise: {
      // Noted before the first keep(), so that the node takes just its own operands: in a full
      // parse `raise A from B` stores two expressions and a bare `raise` none.
      size_t base = exprScratch_.size();
      advance();
      if (!atEnd()) {
        if (!keep(expression())) return nullptr;
        if (accept(Tok::From) && !keep(expression())) return nullptr;
      }
      return exprListStmt(OtherStmtKind::Raise, b, base);
    }
    case Tok::Pass:
      advance();
      return otherStmt(OtherStmtKind::Pass, b);
    case Tok::Break:
      advance();
      return otherStmt(OtherStmtKind::Break, b);
    case Tok::Continue:
      advance();
      return otherStmt(OtherStmtKind::Continue, b);
    case Tok::Del: {
      size_t base = exprScratch_.size();
      advance();
      if (!delTargets()) return nullptr;
      // Anything left after the targets is reported here, at the token that does not belong.
      if (!atEnd()) return failHere();
      return exprListStmt(OtherStmtKind::Delete, b, base);
    }
    case Tok::Assert: {
      size_t base = exprScratch_.size();
      advance();
      if (!keep(expression())) return nullptr;
      if (accept(Tok::Comma) && !keep(expression())) return nullptr;
      return exprListStmt(OtherStmtKind::Assert, b, base);
    }
    case Tok::Global:
    case Tok::Nonlocal: {
      bool global = kind() == Tok::Global;
      advance();
      do {
        // The names are checked but not stored; the node tells only which keyword was used.
        if (kind() != Tok::Name) return failHere();
        advance();
      } while (accept(Tok::Comma));
      return otherStmt(global ? OtherStmtKind::Global : OtherStmtKind::Nonlocal, b);
    }
    case Tok::Name:
      // Two names in a row cannot start an expression, so `type X = int` is an alias, while `type
      // = 1` and `type(x)` remain ordinary statements.
      if (peek() == Tok::Name && isSoft("type")) return typeAlias();
      return assignmentOrExpression();
    default:
      return assignmentOrExpression();
  }
}

// After `target :`: the annotation and an optional value.
template <typename Rhs>
const Stmt* Parser::annAssign(uint32_t b, const Expr* target, Rhs& rhs) {
  const Expr* annotation = expression();
  if (!annotation) return nullptr;
  const Expr* value = nullptr;
  // The value stays null without `=`, which is how `x: int` differs from `x: int = 0`.
  if (accept(Tok::Equal) && !(value = rhs())) return nullptr;
  // Kept in both details: the Django analysis reads `objects: Manager = ...` in class bodies.
  auto* s = stmt<AnnAssignStmt>(StmtKind::Other, b);
  s->other = OtherStmtKind::AnnAssign;
  s->target = target;
  s->annotation = annotation;
  s->value = value;
  return s;
}

// The base argument is the height of exprScratch_ before the statement kept anything. A full parse
// moves what lies above it into the node, in source order. The result is not const because the
// while, try and match parsers still have to set its body.
OtherStmt* Parser::exprListStmt(OtherStmtKind k, uint32_t b, size_t base) {
  if (!full_) return otherStmt(k, b);
  auto* s = stmt<ExprListStmt>(StmtKind::Other, b);
  s->other = k;
  s->exprs = takeExprs(base);
  return s;
}

const Stmt* Parser::assignmentOrExpression() {
  uint32_t b = begin();
  // Both sides of an assignment may be a bare `yield` expression, as in `x = yield y`, so the
  // choice is made anew on each call.
  auto rhs = [&]() -> const Expr* {
    return kind() == Tok::Yield ? yieldExpression() : starExpressions();
  };
  // Two tokens are enough to recognise `x: int`. atom() takes the name and advance() skips the
  // colon, leaving annAssign() at the annotation.
  if (kind() == Tok::Name && peek() == Tok::Colon) {
    const Expr* target = atom();
    advance();
    return annAssign(b, target, rhs);
  }
  const Expr* first = rhs();
  if (!first) return nullptr;
  if (kind() == Tok::Colon) {
    // Targets such as `self.x: int` and `a[0]: int` come this way, after being read as whole
    // expressions. A tuple, as in `a, b: int`, is refused.
    if (!isSingleTarget(first)) return fail(first->begin, "illegal target for annotation");
    advance();
    return annAssign(b, first, rhs);
  }
  if (isAugAssign(kind())) {
    if (!isSingleTarget(first)) {
      return fail(first->begin, "'expression' is an illegal expression for augmented assignment");
    }
    // Read before advance(), after which kind() would describe the value's first token.
    Tok op = kind();
    advance();
    const Expr* value = rhs();
    if (!value) return nullptr;
    AugAssignStmt* s = stmt<AugAssignStmt>(StmtKind::Other, b);
    s->other = OtherStmtKind::AugAssign;
    s->target = first;
    s->value = value;
    // The operator is stored as its token kind, so readers of the field must compare it with Tok
    // values.
    s->op = static_cast<uint8_t>(op);
    return s;
  }
  if (kind() == Tok::Equal) {
    size_t base = exprScratch_.size();
    exprScratch_.push_back(first);
    while (accept(Tok::Equal)) {
      const Expr* v = rhs();
      if (!v) return nullptr;
      exprScratch_.push_back(v);
    }
    // For `a = b = c` the stack holds a, b and c above base. Popping c as the value leaves the
    // targets a and b in source order.
    const Expr* value = exprScratch_.back();
    exprScratch_.pop_back();
    // The last expression is the value and may be of any form, so the targets are checked only
    // after it has been removed.
    for (size_t i = base; i < exprScratch_.size(); ++i) {
      if (!validTarget(exprScratch_[i], true)) {
        return fail(exprScratch_[i]->begin, "cannot assign to expression");
      }
    }
    AssignStmt* s = stmt<AssignStmt>(StmtKind::Assign, b);
    s->targets = takeExprs(base);
    s->value = value;
    return s;
  }
  ExprStmt* s = stmt<ExprStmt>(StmtKind::Other, b);
  s->other = OtherStmtKind::Expr;
  s->value = first;
  return s;
}

namespace {

// The dotted name spelled by tokens [first, last]: a view when written without spaces.
std::string_view joinDotted(Parser& p, uint32_t first, uint32_t last) {
  const Token& a = p.toks_[first];
  const Token& z = p.toks_[last];
  bool plain = true;
  for (uint32_t i = first; i <= last; ++i) {
    const Token& t = p.toks_[i];
    // A gap between the end of one token and the start of the next means there is something
    // between them. So `a.b` stays a view of the source, while `a . b`, or a name with non-ASCII
    // characters, is rebuilt token by token.
    if ((t.flags & TokFlag::NonAscii) || (i > first && t.begin != p.toks_[i - 1].end)) {
      plain = false;
    }
  }
  if (plain) return p.src_.substr(a.begin, z.end - a.begin);
  std::string joined;
  for (uint32_t i = first; i <= last; ++i) {
    const Token& t = p.toks_[i];
    if (t.kind == Tok::Dot) joined.push_back('.');
    else joined += p.identifier(t);
  }
  // The local string dies on return, so the view has to point at an arena copy.
  return p.arena_.copyString(joined);
}

bool dottedName(Parser& p, std::string_view* out) {
  if (p.kind() != Tok::Name) return p.failHere();
  uint32_t first = p.p_;
  p.advance();
  // A dot is consumed only together with the name after it. In `a.` or `a..b` the first dot is
  // therefore still current after the loop and is reported below.
  while (p.kind() == Tok::Dot && p.peek() == Tok::Name) {
    p.advance();
    p.advance();
  }
  if (p.kind() == Tok::Dot) return p.failHere();
  *out = joinDotted(p, first, p.p_ - 1);
  return true;
}

}  // namespace

const Stmt* Parser::importName() {
  uint32_t b = begin();
  advance();
  size_t base = aliasScratch_.size();
  do {
    ImportAlias alias{};
    alias.begin = begin();
    if (!dottedName(*this, &alias.name)) return nullptr;
    if (accept(Tok::As)) {
      if (kind() != Tok::Name) return failHere();
      // The alias stays empty when there is no `as`.
      alias.asname = identifier(cur());
      advance();
    }
    aliasScratch_.push_back(alias);
  } while (accept(Tok::Comma));
  ImportStmt* s = stmt<ImportStmt>(StmtKind::Import, b);
  s->names = arena_.copy(aliasScratch_.data() + base, aliasScratch_.size() - base);
  // Shrunk only after the copy, since the node's span must point into the arena and not into a
  // vector that later imports overwrite.
  aliasScratch_.resize(base);
  return s;
}

const Stmt* Parser::importFrom() {
  uint32_t b = begin();
  advance();
  uint32_t level = 0;
  for (;;) {
    // An Ellipsis token stands for three dots, so `from ...a` has level 3, and an Ellipsis
    // followed by a Dot adds up to 4.
    if (accept(Tok::Dot)) ++level;
    else if (accept(Tok::Ellipsis)) level += 3;
    else break;
  }
  std::string_view module;
  if (kind() == Tok::Name) {
    if (!dottedName(*this, &module)) return nullptr;
  } else if (level == 0) {
    // The module name may be left out only after dots: `from . import x` has level 1 and an empty
    // module.
    return failHere();
  }
  if (!expect(Tok::Import)) return nullptr;
  size_t base = aliasScratch_.size();
  if (kind() == Tok::Star) {
    // A star import is stored as one alias named `*`, so code that reads the names has to expect
    // it.
    aliasScratch_.push_back(ImportAlias{"*", {}, begin()});
    advance();
  } else {
    bool paren = accept(Tok::LPar);
    for (;;) {
      if (kind() != Tok::Name) return failHere();
      ImportAlias alias{};
      alias.begin = begin();
      alias.name = identifier(cur());
      advance();
      if (accept(Tok::As)) {
        if (kind() != Tok::Name) return failHere();
        alias.asname = identifier(cur());
        advance();
      }
      aliasScratch_.push_back(alias);
      if (!accept(Tok::Comma)) break;
      // Inside parentheses a trailing comma is fine; the closing parenthesis is left for expect()
      // below.
      if (paren && kind() == Tok::RPar) break;
      // Outside parentheses a name must follow each comma, and whatever else stands there gets
      // this message.
      if (!paren && kind() != Tok::Name) {
        return fail(cur().begin, "trailing comma not allowed without surrounding parentheses");
      }
    }
    if (paren && !expect(Tok::RPar)) return nullptr;
  }
  ImportFromStmt* s = stmt<ImportFromStmt>(StmtKind::ImportFrom, b);
  s->level = level;
  s->module = module;
  s->names = arena_.copy(aliasScratch_.data() + base, aliasScratch_.size() - base);
  aliasScratch_.resize(base);
  return s;
}

// Parses a block and leaves its statements on the statement scratch stack.
static bool blockInto(Parser& p) {
  // The level is held until the whole block has been parsed, so blocks inside blocks add up.
  Parser::Nest nest(p);
  if (!nest.ok) return false;
  if (p.kind() == Tok::Newline) {
    p.advance();
    if (p.kind() != Tok::Indent) return p.fail(p.cur().begin, "expected an indented block");
    p.advance();
    if (!p.statements(false)) return false;
    return p.expect(Tok::Dedent);
  }
  // A body on the same line, as in `if x: a; b`, holds simple statements only, so no second block
  // can be opened there.
  return p.simpleStatements();
}

// Gives one block a span of its own. Callers that gather several blocks into one list use
// blockInto() and take the statements themselves.
bool Parser::block(Span<const Stmt*>* out) {
  size_t base = stmtScratch_.size();
  if (!blockInto(*this)) return false;
  *out = takeStmts(base);
  return true;
}

const Stmt* Parser::compoundStatement(uint32_t b) {
  switch (kind()) {
    case Tok::Def:
      return functionDef(b, false, {});
    case Tok::If:
      return ifStatement(false);
    case Tok::Class:
      return classDef({});
    case Tok::With:
      return withStatement(b, false);
    case Tok::For:
      return forStatement(b, false);
    case Tok::Try:
      return tryStatement();
    case Tok::While:
      return whileStatement();
    case Tok::At:
      return decorated();
    case Tok::Async:
      // The position passed in still marks `async`, so the node starts there although the keyword
      // is skipped.
      advance();
      if (kind() == Tok::Def) return functionDef(b, true, {});
      if (kind() == Tok::With) return withStatement(b, true);
      if (kind() == Tok::For) return forStatement(b, true);
      return failHere();
    default:
      return failHere();
  }
}

// if/elif/else, parsed as a loop (a chain of thousands of elif clauses needs no native
// recursion) and built back to front so that each elif is the orelse of the clause before.
const Stmt* Parser::ifStatement(bool) {
  size_t base = ifScratch_.size();
  for (;;) {
    // The current token is `if` on the first pass and `elif` on later ones, so only the first
    // clause has isElif false.
    IfClause clause{begin(), kind() == Tok::Elif, nullptr, {}};
    advance();
    clause.test = namedExpression();
    if (!clause.test || !expect(Tok::Colon) || !block(&clause.body)) return nullptr;
    // Pushed after the body is parsed. An `if` inside that body uses the same stack and has
    // removed its entries by now, so the clauses of this chain lie side by side.
    ifScratch_.push_back(clause);
    if (kind() != Tok::Elif) break;
    // The finished nodes are nested as deep as the chain is long, so its length is limited even
    // though this loop does not recurse. Counting from base leaves out the clauses of enclosing
    // chains.
    if (ifScratch_.size() - base >= static_cast<size_t>(kMaxNesting)) {
      return fail(cur().begin, "too complex: too many elif clauses");
    }
  }
  Span<const Stmt*> tail;
  if (kind() == Tok::Else) {
    advance();
    if (!expect(Tok::Colon) || !block(&tail)) return nullptr;
  }
  IfStmt* s = nullptr;
  // With clauses a and b and a final else, tail starts as the else block. The node for b takes it
  // as orelse and becomes the new tail, which the node for a then takes. The index is lowered
  // after the comparison, so the clause at base is included and its node is the one returned.
  for (size_t i = ifScratch_.size(); i-- > base;) {
    const IfClause& c = ifScratch_[i];
    s = stmt<IfStmt>(StmtKind::If, c.begin);
    s->isElif = c.isElif;
    s->test = c.test;
    s->body = c.body;
    s->orelse = tail;
    const Stmt* asStmt = s;
    tail = arena_.copy(&asStmt, 1);
  }
  ifScratch_.resize(base);
  return s;
}

namespace {
// A missing `else` counts as success. The statements go on the stack right after those already
// gathered, so the caller's takeStmts() picks them up as well.
bool elseBlock(Parser& p) {
  if (p.kind() != Tok::Else) return true;
  p.advance();
  return p.expect(Tok::Colon) && blockInto(p);
}
}  // namespace

const Stmt* Parser::whileStatement() {
  uint32_t b = begin();
  advance();
  size_t exprBase = exprScratch_.size();
  const Expr* test = namedExpression();
  if (!test) return nullptr;
  keep(test);
  size_t base = stmtScratch_.size();
  if (!expect(Tok::Colon) || !blockInto(*this) || !elseBlock(*this)) return nullptr;
  // The loop body and the else block come off as one flat list, with nothing to show where the
  // second begins.
  Span<const Stmt*> body = takeStmts(base);
  OtherStmt* s = exprListStmt(OtherStmtKind::While, b, exprBase);
  s->body = body;
  return s;
}

const Stmt* Parser::forStatement(uint32_t b, bool isAsync) {
  advance();
  size_t base = stmtScratch_.size();
  const Expr* target = starTargets();
  if (!target || !expect(Tok::In)) return nullptr;
  const Expr* iter = starExpressions();
  if (!iter || !expect(Tok::Colon) || !blockInto(*this) || !elseBlock(*this)) return nullptr;
  OtherStmtKind k = isAsync ? OtherStmtKind::AsyncFor : OtherStmtKind::For;
  // Target and iterable have been checked by now; the smaller node keeps just the body, with any
  // else block appended to it.
  if (!full_) {
    OtherStmt* s = otherStmt(k, b);
    s->body = takeStmts(base);
    return s;
  }
  auto* s = stmt<ForStmt>(StmtKind::Other, b);
  s->other = k;
  s->body = takeStmts(base);
  s->target = target;
  s->iter = iter;
  return s;
}

// A full parse keeps each item as two entries of the expression scratch stack: the context
// expression and the target (null without `as`).
bool Parser::withItem() {
  if (!keep(expression())) return false;
  const Expr* target = nullptr;
  if (accept(Tok::As)) {
    if (!(target = starTarget())) return false;
    // A target followed by anything else ends the item as a failure, which makes withStatement()
    // rewind if it was trying the parenthesised form.
    Tok k = kind();
    if (k != Tok::Comma && k != Tok::RPar && k != Tok::Colon) return failHere();
  }
  // A missing target is pushed as null too, otherwise the pairs would shift.
  if (full_) exprScratch_.push_back(target);
  return true;
}

const Stmt* Parser::withStatement(uint32_t b, bool isAsync) {
  advance();
  size_t itemBase = exprScratch_.size();
  bool done = false;
  if (kind() == Tok::LPar) {
    // with (a as b, c as d): -- parenthesised items, tried first and undone if the
    // parentheses turn out to belong to an expression.
    Mark m = mark();
    advance();
    bool ok = true;
    for (;;) {
      if (!withItem()) {
        ok = false;
        break;
      }
      if (!accept(Tok::Comma)) break;
      if (kind() == Tok::RPar) break;
    }
    // A colon must come right after the closing parenthesis. `with (a, b):` is thus two items,
    // while `with (a) as f:` meets `as` there and is read again with `(a)` as an expression.
    if (ok && accept(Tok::RPar) && kind() == Tok::Colon) {
      done = true;
    } else {
      reset(m);
    }
  }
  if (!done) {
    do {
      if (!withItem()) return nullptr;
    } while (accept(Tok::Comma));
  }
  size_t base = stmtScratch_.size();
  if (!expect(Tok::Colon) || !blockInto(*this)) return nullptr;
  OtherStmtKind k = isAsync ? OtherStmtKind::AsyncWith : OtherStmtKind::With;
  if (!full_) {
    OtherStmt* s = otherStmt(k, b);
    s->body = takeStmts(base);
    return s;
  }
  auto* s = stmt<WithStmt>(StmtKind::Other, b);
  s->other = k;
  s->body = takeStmts(base);
  std::vector<WithItem> items;
  // `with a as b, c:` leaves a, b, c and null above itemBase, which gives the items {a, b} and {c,
  // null}.
  for (size_t i = itemBase; i + 1 < exprScratch_.size(); i += 2) {
    items.push_back(WithItem{exprScratch_[i], exprScratch_[i + 1]});
  }
  exprScratch_.resize(itemBase);
  s->items = arena_.copy(items.data(), items.size());
  return s;
}

const Stmt* Parser::tryStatement() {
  uint32_t b = begin();
  advance();
  size_t exprBase = exprScratch_.size();
  size_t base = stmtScratch_.size();
  if (!expect(Tok::Colon) || !blockInto(*this)) return nullptr;
  bool plain = false, star = false;
  while (kind() == Tok::Except) {
    uint32_t at = begin();
    advance();
    bool isStar = accept(Tok::Star);
    // Each form looks at the flag of the other one, so the first handler settles which form the
    // rest must use.
    if (isStar ? plain : star) {
      return fail(at, "cannot have both 'except' and 'except*' on the same 'try'");
    }
    (isStar ? star : plain) = true;
    if (kind() == Tok::Colon) {
      // A bare `except:` is allowed, but `except*` needs a type.
      if (isStar) return fail(cur().begin, "expected one or more exception types");
    } else {
      if (!keep(expression())) return nullptr;
      if (kind() == Tok::Comma) {
        // except A, B:  (accepted without parentheses when there is no `as`)
        while (accept(Tok::Comma)) {
          if (kind() == Tok::Colon) break;
          if (!keep(expression())) return nullptr;
        }
        // `except (A, B) as e` does not come here, because the parenthesised tuple is a single
        // expression and goes to the branch below.
        if (kind() == Tok::As) {
          return fail(cur().begin, "multiple exception types must be parenthesized when using 'as'");
        }
      } else if (accept(Tok::As)) {
        if (kind() != Tok::Name) return failHere();
        // The bound name is checked but not stored.
        advance();
      }
    }
    if (!expect(Tok::Colon) || !blockInto(*this)) return nullptr;
  }
  bool handlers = plain || star;
  // Only a `try` with handlers may have an `else`. Without them the `else` token is left in place
  // and ends in the error below.
  if (handlers && !elseBlock(*this)) return nullptr;
  bool fin = false;
  if (kind() == Tok::Finally) {
    advance();
    if (!expect(Tok::Colon) || !blockInto(*this)) return nullptr;
    fin = true;
  }
  if (!handlers && !fin) return fail(cur().begin, "expected 'except' or 'finally' block");
  // The try body, handlers, else and finally blocks form one flat list in source order.
  Span<const Stmt*> body = takeStmts(base);
  OtherStmt* s = exprListStmt(star ? OtherStmtKind::TryStar : OtherStmtKind::Try, b, exprBase);
  s->body = body;
  return s;
}

bool Parser::typeParams() {
  if (!accept(Tok::LSqb)) return true;
  for (;;) {
    // Counts the stars: 0 for `T`, 1 for `*Ts`, 2 for `**P`. Starred parameters take no bound, and
    // only the one-star form may have a starred default.
    int stars = accept(Tok::Star) ? 1 : accept(Tok::DoubleStar) ? 2 : 0;
    if (kind() != Tok::Name) return failHere();
    advance();
    if (kind() == Tok::Colon) {
      if (stars) return fail(cur().begin, "cannot use bound with TypeVarTuple or ParamSpec");
      advance();
      if (!expression()) return false;
    }
    // A parameter without a default after one with a default is rejected by the
    // compiler, not the parser.
    if (accept(Tok::Equal) && !(stars == 1 ? starExpression() : expression())) return false;
    if (!accept(Tok::Comma)) break;
    if (kind() == Tok::RSqb) break;
  }
  return expect(Tok::RSqb);
}

const Stmt* Parser::functionDef(uint32_t b, bool isAsync, Span<const Expr*> decorators) {
  advance();  // def
  if (kind() != Tok::Name) return failHere();
  std::string_view name = identifier(cur());
  advance();
  if (!typeParams()) return nullptr;
  size_t paramBase = paramScratch_.size();
  if (!expect(Tok::LPar) || !parameters(false) || !expect(Tok::RPar)) return nullptr;
  Span<Parameter> params;
  // The parameters leave the stack before the body is parsed. Without a full parse the span stays
  // empty, although the list has been checked.
  if (full_) {
    params = arena_.copy(paramScratch_.data() + paramBase, paramScratch_.size() - paramBase);
    paramScratch_.resize(paramBase);
  }
  const Expr* returns = nullptr;
  if (accept(Tok::RArrow)) {
    returns = expression();
    if (!returns) return nullptr;
  }
  Span<const Stmt*> body;
  if (!expect(Tok::Colon) || !block(&body)) return nullptr;
  FunctionDefStmt* s = stmt<FunctionDefStmt>(StmtKind::FunctionDef, b);
  s->isAsync = isAsync;
  s->name = name;
  s->decorators = decorators;
  s->returns = returns;
  s->body = body;
  s->params = params;
  return s;
}

const Stmt* Parser::classDef(Span<const Expr*> decorators) {
  uint32_t b = begin();
  advance();  // class
  if (kind() != Tok::Name) return failHere();
  std::string_view name = identifier(cur());
  advance();
  if (!typeParams()) return nullptr;
  // callArguments() puts positional and keyword arguments on separate stacks, so both heights are
  // noted. `class A(B, metaclass=M)` gives one base and one keyword; `class A:` leaves both spans
  // empty.
  size_t argBase = exprScratch_.size(), kwBase = keywordScratch_.size();
  Span<const Expr*> bases;
  Span<Keyword> keywords;
  if (accept(Tok::LPar)) {
    if (!callArguments(true)) return nullptr;
    bases = takeExprs(argBase);
    keywords = arena_.copy(keywordScratch_.data() + kwBase, keywordScratch_.size() - kwBase);
    keywordScratch_.resize(kwBase);
  }
  Span<const Stmt*> body;
  if (!expect(Tok::Colon) || !block(&body)) return nullptr;
  ClassDefStmt* s = stmt<ClassDefStmt>(StmtKind::ClassDef, b);
  s->name = name;
  s->bases = bases;
  s->keywords = keywords;
  s->decorators = decorators;
  s->body = body;
  return s;
}

const Stmt* Parser::decorated() {
  size_t base = exprScratch_.size();
  while (accept(Tok::At)) {
    const Expr* d = namedExpression();
    if (!d || !expect(Tok::Newline)) return nullptr;
    exprScratch_.push_back(d);
  }
  Span<const Expr*> decorators = takeExprs(base);
  // Read after the decorators, so the node starts at `def`, `class` or `async` and not at the
  // first `@`.
  uint32_t b = begin();
  if (kind() == Tok::Def) return functionDef(b, false, decorators);
  if (kind() == Tok::Class) return classDef(decorators);
  // Looking ahead keeps the error for a decorated `async for` on the `async` token.
  if (kind() == Tok::Async && peek() == Tok::Def) {
    advance();
    return functionDef(b, true, decorators);
  }
  return failHere();
}

const Stmt* Parser::typeAlias() {
  uint32_t b = begin();
  advance();  // type
  // The name is skipped, not stored; simpleStatement() has already checked that it is there.
  advance();  // name
  size_t base = exprScratch_.size();
  if (!typeParams() || !expect(Tok::Equal) || !keep(expression())) return nullptr;
  return exprListStmt(OtherStmtKind::TypeAlias, b, base);
}

// match subject: NEWLINE INDENT case+ DEDENT. Returns nullptr without moving when the
// statement turns out not to be a match statement (then `match` is an ordinary name).
const Stmt* Parser::matchStatement() {
  uint32_t b = begin();
  Mark start = mark();
  advance();
  size_t exprBase = exprScratch_.size();
  const Expr* first = starNamedExpression();
  bool ok = first != nullptr;
  if (ok) keep(first);
  if (ok && kind() == Tok::Comma) {
    while (accept(Tok::Comma)) {
      if (kind() == Tok::Colon) break;
      if (!keep(starNamedExpression())) {
        ok = false;
        break;
      }
    }
  } else if (ok && first->kind == ExprKind::Starred) {
    // `match *a:` is no valid subject; a star needs a comma, as in `match *a, b:`.
    ok = false;
  }
  // Up to here the reading is tentative. `match(x)` has no colon, and `match[x]: int` has no
  // newline after it, so both are rewound and parsed as ordinary statements.
  if (!ok || kind() != Tok::Colon || peek() != Tok::Newline) {
    reset(start);
    return nullptr;
  }
  advance();
  advance();
  // From here on a failure leaves the position moved, which tells statement() to give up instead
  // of trying another reading.
  if (kind() != Tok::Indent) return fail(cur().begin, "expected an indented block");
  advance();
  size_t base = stmtScratch_.size();
  int cases = 0;
  while (isSoft("case")) {
    advance();
    if (!patterns()) return nullptr;
    // Guards join the same list as the subject, so in a full parse the node holds the subject
    // expressions first and then the guards in case order.
    if (accept(Tok::If) && !keep(namedExpression())) return nullptr;
    if (!expect(Tok::Colon) || !blockInto(*this)) return nullptr;
    ++cases;
  }
  if (cases == 0 || !expect(Tok::Dedent)) return failHere();
  Span<const Stmt*> body = takeStmts(base);
  OtherStmt* s = exprListStmt(OtherStmtKind::Match, b, exprBase);
  s->body = body;
  return s;
}

}  // namespace ormsight::python
