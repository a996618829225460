// Expressions: precedence climbing for binary operators, displays, comprehensions,
// lambda, yield, slices, and the assignment, for and del targets.
#include "python/parser_internal.h"

namespace ormsight::python {
namespace {

// Parses expressions by recursive descent, from expression() through the boolean, comparison,
// binary and unary levels down to primary() and atom(), each level returning its operand unchanged
// when its operator is absent. A node with several parts marks the height of exprScratch_, adds
// its children above the mark and collapses them with takeExprs() or nested(), so inner nodes can
// use the same stack. A null result means an error was raised and is passed straight up.
// Assignment, for and del targets are parsed as ordinary expressions or primaries and then checked
// by node kind.
bool startsExpression(Tok k) {
  switch (k) {
    // Used after a comma to tell another element from a trailing comma, and after `yield` to see
    // whether a value follows. A token kind that can begin an operand has to be listed, or the
    // sequence stops short of it.
    case Tok::Name: case Tok::Number: case Tok::String: case Tok::FStringStart:
    case Tok::LPar: case Tok::LSqb: case Tok::LBrace: case Tok::Minus: case Tok::Plus:
    case Tok::Tilde: case Tok::Star: case Tok::Not: case Tok::Lambda: case Tok::Await:
    case Tok::None: case Tok::True: case Tok::False: case Tok::Ellipsis:
      return true;
    default:
      return false;
  }
}

// Higher numbers bind tighter, and 0 means the token is not a binary operator, which ends the loop
// in binary(). ** is absent because power() handles it, and comparisons are absent because they
// chain.
int binaryPrecedence(Tok k) {
  switch (k) {
    case Tok::VBar: return 1;
    case Tok::Circumflex: return 2;
    case Tok::Amper: return 3;
    case Tok::LeftShift: case Tok::RightShift: return 4;
    case Tok::Plus: case Tok::Minus: return 5;
    case Tok::Star: case Tok::Slash: case Tok::DoubleSlash: case Tok::Percent: case Tok::At:
      return 6;
    default:
      return 0;
  }
}

// Tokens that cannot continue an expression: a single atom followed by one of them is the
// whole expression, so expression() can skip the descent through every precedence level.
bool endsExpression(Tok k) {
  switch (k) {
    case Tok::Comma: case Tok::RPar: case Tok::RSqb: case Tok::RBrace: case Tok::Colon:
    case Tok::Equal: case Tok::Newline: case Tok::Semi: case Tok::FStringColon:
    case Tok::As: case Tok::EndMarker:
      return true;
    default:
      // Augmented assignment also ends its target, so the x in `x += 1` takes the short path.
      return isAugAssign(k);
  }
}

// Kinds for which atom() consumes exactly one token. expression() relies on this when it uses
// peek() to see what follows the atom, so a form that can span several tokens must not be added.
bool isSimpleAtom(Tok k) {
  switch (k) {
    case Tok::Name: case Tok::Number: case Tok::True: case Tok::False: case Tok::None:
      return true;
    default:
      return false;
  }
}

// `async` counts only when `for` comes next, hence the second token of lookahead.
bool startsComprehension(const Parser& p) {
  return p.kind() == Tok::For || (p.kind() == Tok::Async && p.peek() == Tok::For);
}

}  // namespace

// Returns a lone expression as it is and builds a tuple only once a comma is seen, so `a` stays a
// name while `a,` becomes a tuple of one.
const Expr* Parser::starExpressions() {
  uint32_t b = begin();
  const Expr* first = starExpression();
  if (!first || kind() != Tok::Comma) return first;
  size_t base = exprScratch_.size();
  exprScratch_.push_back(first);
  while (accept(Tok::Comma)) {
    if (!startsExpression(kind())) break;
    const Expr* e = starExpression();
    if (!e) return nullptr;
    exprScratch_.push_back(e);
  }
  auto* t = expr<SequenceExpr>(ExprKind::Tuple, b, lastEnd_);
  t->elts = takeExprs(base);
  return t;
}

// The operand after * is parsed at the bitwise-or level: `*a | b` unpacks the whole of `a | b`,
// but in `*a or b` the `or` is left for the caller.
const Expr* Parser::starExpression() {
  if (kind() == Tok::Star) {
    uint32_t b = begin();
    advance();
    const Expr* v = binary(1);
    if (!v) return nullptr;
    auto* s = expr<StarredExpr>(ExprKind::Starred, b, lastEnd_);
    s->value = v;
    return s;
  }
  return expression();
}

const Expr* Parser::starNamedExpression() {
  if (kind() == Tok::Star) return starExpression();
  return namedExpression();
}

// Handles `name := value`, recognized by two tokens of lookahead. Without that pattern it parses a
// plain expression and, if := follows anyway as in `(a.b := 1)`, reports that the left side is not
// a bare name.
const Expr* Parser::namedExpression() {
  if (kind() == Tok::Name && peek() == Tok::ColonEqual) {
    uint32_t b = begin();
    size_t base = exprScratch_.size();
    if (full_) {
      auto* target = expr<NameExpr>(ExprKind::Name, cur().begin, cur().end);
      target->id = identifier(cur());
      exprScratch_.push_back(target);
    }
    advance();
    advance();
    if (!keep(expression())) return nullptr;
    return nested(OtherExprKind::NamedExpr, b, base);
  }
  const Expr* e = expression();
  if (e && kind() == Tok::ColonEqual) {
    return fail(e->begin, "cannot use assignment expressions with expression");
  }
  return e;
}

const Expr* Parser::expression() {
  Nest nest(*this);
  if (!nest.ok) return nullptr;
  if (kind() == Tok::Lambda) return lambda();
  // Shortcut for the commonest operands: in `f(x, 1)` both arguments go directly to atom() instead
  // of through each precedence level.
  if (isSimpleAtom(kind()) && endsExpression(peek())) return atom();
  uint32_t b = begin();
  const Expr* d = disjunction();
  if (!d || kind() != Tok::If) return d;
  size_t base = exprScratch_.size();
  keep(d);
  advance();
  // The condition is a disjunction but the else part is a full expression, so `a if b else c if d
  // else e` groups as `a if b else (c if d else e)`.
  if (!keep(disjunction())) return nullptr;
  if (kind() != Tok::Else) return fail(cur().begin, "expected 'else' after 'if' expression");
  advance();
  if (!keep(expression())) return nullptr;
  return nested(OtherExprKind::IfExp, b, base);
}

// Collects a run of `or` into one node: `a or b or c` gives a single BoolOp with three operands,
// not two nested ones. conjunction() does the same for `and`, and being the level below, it binds
// tighter.
const Expr* Parser::disjunction() {
  uint32_t b = begin();
  const Expr* e = conjunction();
  if (!e || kind() != Tok::Or) return e;
  size_t base = exprScratch_.size();
  keep(e);
  while (accept(Tok::Or)) {
    if (!keep(conjunction())) return nullptr;
  }
  return nested(OtherExprKind::BoolOp, b, base);
}

const Expr* Parser::conjunction() {
  uint32_t b = begin();
  const Expr* e = inversion();
  if (!e || kind() != Tok::And) return e;
  size_t base = exprScratch_.size();
  keep(e);
  while (accept(Tok::And)) {
    if (!keep(inversion())) return nullptr;
  }
  return nested(OtherExprKind::BoolOp, b, base);
}

const Expr* Parser::inversion() {
  if (kind() == Tok::Not) {
    // `not not x` recurses here without returning to expression(), so this level needs its own
    // depth guard.
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    uint32_t b = begin();
    size_t base = exprScratch_.size();
    advance();
    if (!keep(inversion())) return nullptr;
    return nested(OtherExprKind::UnaryOp, b, base);
  }
  return comparison();
}

// Parses a chain such as `a < b < c` into one Compare holding all three operands. The left operand
// is kept only when the first operator turns up, so without one nothing is added to the stack.
const Expr* Parser::comparison() {
  uint32_t b = begin();
  const Expr* e = binary(1);
  if (!e) return nullptr;
  bool any = false;
  size_t base = exprScratch_.size();
  for (;;) {
    switch (kind()) {
      case Tok::EqEqual: case Tok::NotEqual: case Tok::Less: case Tok::LessEqual:
      case Tok::Greater: case Tok::GreaterEqual: case Tok::In:
        advance();
        break;
      case Tok::Is:
        advance();
        accept(Tok::Not);
        break;
      case Tok::Not:
        // `not` is an operator here only as part of `not in`. Otherwise it is left unread and the
        // comparison ends.
        if (peek() != Tok::In) goto done;
        advance();
        advance();
        break;
      default:
        goto done;
    }
    if (!any) keep(e);
    if (!keep(binary(1))) return nullptr;
    any = true;
  }
done:
  return any ? nested(OtherExprKind::Compare, b, base) : e;
}

// Precedence climbing: takes operators of at least minPrec and folds them into left. In `a + b *
// c`, + has 5, so the right side is binary(6), which accepts * at 6 and returns `b * c`.
const Expr* Parser::binary(int minPrec) {
  uint32_t b = begin();
  const Expr* left = factor();
  if (!left) return nullptr;
  for (;;) {
    int prec = binaryPrecedence(kind());
    if (prec == 0 || prec < minPrec) return left;
    Tok op = kind();
    advance();
    // Asking for one level more makes equal operators group to the left: in `a - b - c` the inner
    // call stops at the second minus, since 5 < 6, and the loop builds `(a - b) - c`.
    const Expr* right = binary(prec + 1);
    if (!right) return nullptr;
    left = binOp(op, left, right, b);
  }
}

// A sign applies to the whole power beneath it, so `-a ** b` is `-(a ** b)`. Repeated signs
// recurse, which is why the depth is guarded.
const Expr* Parser::factor() {
  if (kind() == Tok::Plus || kind() == Tok::Minus || kind() == Tok::Tilde) {
    Nest nest(*this);
    if (!nest.ok) return nullptr;
    uint32_t b = begin();
    size_t base = exprScratch_.size();
    advance();
    if (!keep(factor())) return nullptr;
    return nested(OtherExprKind::UnaryOp, b, base);
  }
  return power();
}

const Expr* Parser::power() {
  uint32_t b = begin();
  const Expr* base;
  if (kind() == Tok::Await) {
    size_t scratch = exprScratch_.size();
    advance();
    // await takes just a primary, so `await x ** 2` squares the awaited result.
    if (!keep(primary())) return nullptr;
    base = nested(OtherExprKind::Await, b, scratch);
  } else {
    base = primary();
    if (!base) return nullptr;
  }
  if (kind() != Tok::DoubleStar) return base;
  // a ** b ** c ... recurses through factor() without passing any other guarded rule.
  Nest nest(*this);
  if (!nest.ok) return nullptr;
  advance();
  // Going back to factor() permits a signed exponent, as in `2 ** -1`, and makes ** group to the
  // right.
  const Expr* exponent = factor();
  if (!exponent) return nullptr;
  return binOp(Tok::DoubleStar, base, exponent, b);
}

// Parses an atom, then wraps it once per trailer, so `a.b(c)[d]` becomes a subscript of a call of
// an attribute. The loop ends at the first token that is not a dot, parenthesis or bracket.
const Expr* Parser::primary() {
  uint32_t b = begin();
  const Expr* e = atom();
  if (!e) return nullptr;
  for (;;) {
    switch (kind()) {
      case Tok::Dot: {
        advance();
        if (kind() != Tok::Name) return failHere();
        auto* a = expr<AttributeExpr>(ExprKind::Attribute, b, cur().end);
        a->value = e;
        a->attr = identifier(cur());
        advance();
        e = a;
        break;
      }
      case Tok::LPar:
        e = call(e);
        if (!e) return nullptr;
        break;
      case Tok::LSqb: {
        advance();
        const Expr* s = slices();
        if (!s || !expect(Tok::RSqb)) return nullptr;
        auto* sub = expr<SubscriptExpr>(ExprKind::Subscript, b, lastEnd_);
        sub->value = e;
        sub->slice = s;
        e = sub;
        break;
      }
      default:
        return e;
    }
  }
}

const Expr* Parser::atom() {
  // The nodes below take their positions and text from this token, so they are built before
  // advance() moves on.
  const Token& t = cur();
  switch (t.kind) {
    case Tok::Name: {
      auto* n = expr<NameExpr>(ExprKind::Name, t.begin, t.end);
      n->id = identifier(t);
      advance();
      return n;
    }
    case Tok::True: case Tok::False: case Tok::None: case Tok::Number: case Tok::Ellipsis: {
      auto* c = expr<ConstantExpr>(ExprKind::Constant, t.begin, t.end);
      c->constant = t.kind == Tok::True    ? ConstantKind::True
                    : t.kind == Tok::False ? ConstantKind::False
                    : t.kind == Tok::None  ? ConstantKind::None
                    : t.kind == Tok::Number ? ConstantKind::Number
                                            : ConstantKind::Ellipsis;
      advance();
      return c;
    }
    case Tok::String: case Tok::FStringStart:
      return strings();
    case Tok::LPar:
      return parenthesized();
    case Tok::LSqb:
      return bracketed();
    case Tok::LBrace:
      return braced();
    case Tok::Indent:
      return fail(t.begin, "unexpected indent");
    default:
      return failHere();
  }
}

// Plain parentheses leave no node: `(a)` returns the node for a itself, which is why `(a) = 1`
// passes the target check. A comma makes a tuple, even in `(a,)`, and `()` is the empty one.
const Expr* Parser::parenthesized() {
  uint32_t b = begin();
  advance();
  if (accept(Tok::RPar)) return expr<SequenceExpr>(ExprKind::Tuple, b, lastEnd_);
  if (kind() == Tok::Yield) {
    const Expr* y = yieldExpression();
    if (!y || !expect(Tok::RPar)) return nullptr;
    return y;
  }
  const Expr* first = starNamedExpression();
  if (!first) return nullptr;
  // A starred element cannot head a comprehension, so `(*a for a in b)` falls through and fails at
  // `for`, where the closing parenthesis is expected.
  if (startsComprehension(*this) && first->kind != ExprKind::Starred) {
    size_t base = exprScratch_.size();
    keep(first);
    if (!comprehensionClauses() || !expect(Tok::RPar)) return nullptr;
    return nested(OtherExprKind::GeneratorExp, b, base);
  }
  if (kind() == Tok::Comma) {
    size_t base = exprScratch_.size();
    exprScratch_.push_back(first);
    while (accept(Tok::Comma)) {
      if (kind() == Tok::RPar) break;
      const Expr* e = starNamedExpression();
      if (!e) return nullptr;
      exprScratch_.push_back(e);
    }
    if (!expect(Tok::RPar)) return nullptr;
    auto* t = expr<SequenceExpr>(ExprKind::Tuple, b, lastEnd_);
    t->elts = takeExprs(base);
    return t;
  }
  if (!expect(Tok::RPar)) return nullptr;
  // `(*a)` is rejected, while `(*a,)` has already returned as a tuple above.
  if (first->kind == ExprKind::Starred) {
    return fail(first->begin, "cannot use starred expression here");
  }
  return first;
}

const Expr* Parser::bracketed() {
  uint32_t b = begin();
  advance();
  // Marked before the first element, so that `[]` takes an empty range and gives an empty list.
  size_t base = exprScratch_.size();
  if (kind() != Tok::RSqb) {
    const Expr* first = starNamedExpression();
    if (!first) return nullptr;
    if (startsComprehension(*this) && first->kind != ExprKind::Starred) {
      keep(first);
      if (!comprehensionClauses() || !expect(Tok::RSqb)) return nullptr;
      return nested(OtherExprKind::ListComp, b, base);
    }
    exprScratch_.push_back(first);
    while (accept(Tok::Comma)) {
      if (kind() == Tok::RSqb) break;
      const Expr* e = starNamedExpression();
      if (!e) return nullptr;
      exprScratch_.push_back(e);
    }
  }
  if (!expect(Tok::RSqb)) return nullptr;
  auto* l = expr<SequenceExpr>(ExprKind::List, b, lastEnd_);
  l->elts = takeExprs(base);
  return l;
}

// The first entry decides between dict and set: ** or a colon after the expression means a dict, *
// or no colon means a set. Later entries must follow the same form. `{}` is a dict.
const Expr* Parser::braced() {
  uint32_t b = begin();
  advance();
  if (accept(Tok::RBrace)) return other(OtherExprKind::Dict, b, lastEnd_);
  size_t base = exprScratch_.size();
  bool isDict;
  if (kind() == Tok::DoubleStar) {
    advance();
    if (!keep(binary(1))) return nullptr;
    isDict = true;
  } else if (kind() == Tok::Star) {
    if (!keep(starExpression())) return nullptr;
    isDict = false;
  } else {
    bool walrus = kind() == Tok::Name && peek() == Tok::ColonEqual;
    const Expr* first = walrus ? namedExpression() : expression();
    if (!keep(first)) return nullptr;
    isDict = false;
    // An unparenthesized walrus cannot be a dict key, so `{a := 1: 2}` fails here.
    if (walrus && kind() == Tok::Colon) return failHere();
    if (accept(Tok::Colon)) {
      if (!keep(expression())) return nullptr;
      if (startsComprehension(*this)) {
        if (!comprehensionClauses() || !expect(Tok::RBrace)) return nullptr;
        return nested(OtherExprKind::DictComp, b, base);
      }
      isDict = true;
    } else if (startsComprehension(*this)) {
      if (!comprehensionClauses() || !expect(Tok::RBrace)) return nullptr;
      return nested(OtherExprKind::SetComp, b, base);
    }
  }
  while (accept(Tok::Comma)) {
    if (kind() == Tok::RBrace) break;
    if (isDict) {
      // Children form one flat run: `{a: 1, **b}` passes a, 1 and b to keep() with nothing to mark
      // which is a key.
      if (accept(Tok::DoubleStar)) {
        if (!keep(binary(1))) return nullptr;
      } else if (!keep(expression()) || !expect(Tok::Colon) || !keep(expression())) {
        return nullptr;
      }
    } else if (!keep(starNamedExpression())) {
      return nullptr;
    }
  }
  if (!expect(Tok::RBrace)) return nullptr;
  return nested(isDict ? OtherExprKind::Dict : OtherExprKind::Set, b, base);
}

const Expr* Parser::yieldExpression() {
  uint32_t b = begin();
  size_t base = exprScratch_.size();
  advance();
  if (accept(Tok::From)) {
    if (!keep(expression())) return nullptr;
    return nested(OtherExprKind::YieldFrom, b, base);
  }
  // The value is optional, so `(yield)` produces a node without children. Unlike `yield from`, a
  // plain yield may be followed by an unparenthesized tuple.
  if (startsExpression(kind()) && !keep(starExpressions())) return nullptr;
  return nested(OtherExprKind::Yield, b, base);
}

const Expr* Parser::lambda() {
  uint32_t b = begin();
  size_t base = exprScratch_.size();
  advance();
  // parameters() stops before the colon, which is consumed here. The body is a single expression,
  // so `lambda: a, b` is a tuple whose first element is the lambda.
  if (!parameters(true) || !expect(Tok::Colon) || !keep(expression())) return nullptr;
  return nested(OtherExprKind::Lambda, b, base);
}

namespace {

// Parses one comma-separated item of a subscript: a starred value, a walrus, a plain index or a
// slice. Omitted slice bounds add no child, so `x[1:]` and `x[:1]` each keep one, and the node
// does not tell which bound it was.
const Expr* sliceItem(Parser& p) {
  uint32_t b = p.begin();
  if (p.kind() == Tok::Star) {
    p.advance();
    const Expr* v = p.expression();
    if (!v) return nullptr;
    auto* s = p.expr<StarredExpr>(ExprKind::Starred, b, p.lastEnd_);
    s->value = v;
    return s;
  }
  if (p.kind() == Tok::Name && p.peek() == Tok::ColonEqual) {
    const Expr* e = p.namedExpression();
    // A walrus cannot serve as a lower bound without parentheses, as in `x[a := 1:2]`.
    if (e && p.kind() == Tok::Colon) return p.failHere();
    return e;
  }
  const Expr* lower = nullptr;
  size_t base = p.exprScratch_.size();
  if (p.kind() != Tok::Colon) {
    lower = p.expression();
    if (!lower) return nullptr;
    if (p.kind() != Tok::Colon) return lower;
    p.keep(lower);
  }
  p.advance();
  // Shows that the upper bound was left out. In `x[::2]` the second colon comes at once, so
  // parsing goes on to the step.
  auto ends = [&] {
    Tok k = p.kind();
    return k == Tok::Colon || k == Tok::Comma || k == Tok::RSqb;
  };
  if (!ends() && !p.keep(p.expression())) return nullptr;
  if (p.accept(Tok::Colon)) {
    if (p.kind() != Tok::Comma && p.kind() != Tok::RSqb && !p.keep(p.expression())) return nullptr;
  }
  return p.nested(OtherExprKind::Slice, b, base);
}

}  // namespace

// A comma turns the subscript into a tuple: `x[a, b]` has two elements and `x[a,]` has one. The
// closing bracket is left for primary().
const Expr* Parser::slices() {
  uint32_t b = begin();
  const Expr* first = sliceItem(*this);
  if (!first || kind() != Tok::Comma) return first;
  size_t base = exprScratch_.size();
  exprScratch_.push_back(first);
  while (accept(Tok::Comma)) {
    if (kind() == Tok::RSqb) break;
    const Expr* e = sliceItem(*this);
    if (!e) return nullptr;
    exprScratch_.push_back(e);
  }
  auto* t = expr<SequenceExpr>(ExprKind::Tuple, b, lastEnd_);
  t->elts = takeExprs(base);
  return t;
}

// Expects the caller to have marked the stack and kept the element first. Targets, iterables and
// conditions are then added behind it in source order, and the caller's nested() collects them
// all.
bool Parser::comprehensionClauses() {
  do {
    accept(Tok::Async);
    if (!expect(Tok::For) || !keep(starTargets())) return false;
    if (kind() != Tok::In) return fail(cur().begin, "'in' expected after for-loop variables");
    advance();
    // Iterable and conditions stop below the conditional expression. With expression() here, the
    // `if` in `[x for x in a if b]` would be read as the start of `a if b else ...`.
    if (!keep(disjunction())) return false;
    while (accept(Tok::If)) {
      if (!keep(disjunction())) return false;
    }
  } while (startsComprehension(*this));
  return true;
}

// Accepts names, attributes, subscripts and, recursively, tuples or lists of them. Elements of a
// sequence may be starred even when allowStar is false for the sequence itself.
bool Parser::validTarget(const Expr* e, bool allowStar) {
  switch (e->kind) {
    case ExprKind::Name:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
      return true;
    case ExprKind::Starred: {
      if (!allowStar) return false;
      const Expr* inner = static_cast<const StarredExpr*>(e)->value;
      return inner->kind != ExprKind::Starred && validTarget(inner, false);
    }
    case ExprKind::Tuple:
    case ExprKind::List:
      for (const Expr* elt : static_cast<const SequenceExpr*>(e)->elts) {
        if (!validTarget(elt, true)) return false;
      }
      return true;
    default:
      return false;
  }
}

// Stars are not accepted at any depth, so `del (a, *b)` is rejected, whereas an empty tuple or
// list passes.
bool Parser::validDelTarget(const Expr* e) {
  switch (e->kind) {
    case ExprKind::Name:
    case ExprKind::Attribute:
    case ExprKind::Subscript:
      return true;
    case ExprKind::Tuple:
    case ExprKind::List:
      for (const Expr* elt : static_cast<const SequenceExpr*>(e)->elts) {
        if (!validDelTarget(elt)) return false;
      }
      return true;
    default:
      return false;
  }
}

const Expr* Parser::starTarget() {
  Nest nest(*this);
  if (!nest.ok) return nullptr;
  uint32_t b = begin();
  if (kind() == Tok::Star) {
    advance();
    if (kind() == Tok::Star) return failHere();
    const Expr* inner = starTarget();
    if (!inner) return nullptr;
    if (inner->kind == ExprKind::Starred) return fail(b, "cannot use starred expression here");
    auto* s = expr<StarredExpr>(ExprKind::Starred, b, lastEnd_);
    s->value = inner;
    return s;
  }
  // A primary cannot contain `in`, so for `for x in xs` parsing stops after x. A full expression
  // would swallow `x in xs` as a comparison.
  const Expr* e = primary();
  if (!e) return nullptr;
  if (!validTarget(e, false)) return fail(e->begin, "cannot assign to expression");
  return e;
}

const Expr* Parser::starTargets() {
  uint32_t b = begin();
  const Expr* first = starTarget();
  if (!first || kind() != Tok::Comma) return first;
  size_t base = exprScratch_.size();
  exprScratch_.push_back(first);
  while (accept(Tok::Comma)) {
    // Handles the trailing comma in `for x, in y`: `in` starts no expression, so the result is a
    // tuple of one.
    if (!startsExpression(kind())) break;
    const Expr* e = starTarget();
    if (!e) return nullptr;
    exprScratch_.push_back(e);
  }
  auto* t = expr<SequenceExpr>(ExprKind::Tuple, b, lastEnd_);
  t->elts = takeExprs(base);
  return t;
}

// The caller must already have consumed `del`. Targets are left on the scratch stack for the
// caller, since no mark is taken here.
bool Parser::delTargets() {
  do {
    if (kind() == Tok::Newline || kind() == Tok::Semi) {
      // A statement end right after `del` means there is no target and is an error. After a comma,
      // as in `del a,`, it simply ends the list.
      if (toks_[p_ - 1].kind == Tok::Del) return failHere();
      break;
    }
    const Expr* e = primary();
    if (!keep(e)) return false;
    if (!validDelTarget(e)) return fail(e->begin, "cannot delete expression");
  } while (accept(Tok::Comma));
  return true;
}

}  // namespace ormsight::python
