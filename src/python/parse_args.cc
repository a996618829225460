// Call arguments (also class bases) and parameter lists of def and lambda.
#include "python/parser_internal.h"

namespace ormsight::python {

// Parses call and class-base arguments, and the parameter lists of def and lambda, checking the
// order rules as it goes. call() notes the height of the expression and keyword scratch stacks,
// lets callArguments() push above those marks, then moves the new entries into the node, so calls
// nested in arguments can share the stacks. parameters() instead tracks what it has seen in flags
// and leaves the closing token to its caller. The bool functions return false and call() returns
// nullptr once an error is raised.
const Expr* Parser::call(const Expr* func) {
  advance();  // (
  size_t argBase = exprScratch_.size(), kwBase = keywordScratch_.size();
  if (!callArguments(false)) return nullptr;
  auto* c = expr<CallExpr>(ExprKind::Call, func->begin, lastEnd_);
  c->func = func;
  c->args = takeExprs(argBase);
  c->keywords = arena_.copy(keywordScratch_.data() + kwBase, keywordScratch_.size() - kwBase);
  keywordScratch_.resize(kwBase);
  return c;
}

// After the opening parenthesis: arguments up to and including the closing one. Positional
// arguments go to the expression scratch stack, keywords to the keyword scratch stack.
bool Parser::callArguments(bool classBases) {
  if (accept(Tok::RPar)) return true;
  // These flags hold the order rules. `f(a=1, *b)` passes because the star branch checks only
  // seenDoubleStar, while `f(a=1, b)` and `f(**k, *b)` fail.
  bool seenKeyword = false, seenDoubleStar = false;
  int count = 0;
  for (;;) {
    uint32_t b = begin();
    if (kind() == Tok::Star) {
      advance();
      const Expr* v = expression();
      if (!v) return false;
      if (seenDoubleStar) {
        return fail(b, "iterable argument unpacking follows keyword argument unpacking");
      }
      auto* s = expr<StarredExpr>(ExprKind::Starred, b, lastEnd_);
      s->value = v;
      exprScratch_.push_back(s);
    } else if (kind() == Tok::DoubleStar) {
      advance();
      const Expr* v = expression();
      if (!v) return false;
      // A ** argument is stored without a name on the same stack as named ones, so the source
      // order of both is kept.
      keywordScratch_.push_back(Keyword{{}, v});
      seenDoubleStar = true;
    } else if (kind() == Tok::Name && peek() == Tok::Equal) {
      // The name is read before the two advances, which step over it and the equals sign.
      std::string_view name = identifier(cur());
      advance();
      advance();
      const Expr* v = expression();
      if (!v) return false;
      keywordScratch_.push_back(Keyword{name, v});
      seenKeyword = true;
    } else {
      const Expr* e = (kind() == Tok::Name && peek() == Tok::ColonEqual) ? namedExpression()
                                                                          : expression();
      if (!e) return false;
      // Only a bare name may stand before :=, so `f(a.b := 1)` ends here.
      if (kind() == Tok::ColonEqual) return failHere();
      // `name=` was taken by the branch above, so an equals sign here follows something else, as
      // in `f(a.b=1)`.
      if (kind() == Tok::Equal) {
        return fail(e->begin,
                    "expression cannot contain assignment, perhaps you meant \"==\"?");
      }
      if (kind() == Tok::For || (kind() == Tok::Async && peek() == Tok::For)) {
        // count includes starred and keyword arguments, so an unparenthesized generator is
        // accepted only as the sole argument of a call, never among class bases.
        if (count != 0 || classBases) {
          return fail(e->begin, "Generator expression must be parenthesized");
        }
        size_t base = exprScratch_.size();
        keep(e);
        if (!comprehensionClauses()) return false;
        // The closing parenthesis must follow at once: even the trailing comma in `f(x for x in
        // y,)` is an error.
        if (kind() != Tok::RPar) {
          return fail(e->begin, "Generator expression must be parenthesized");
        }
        advance();
        exprScratch_.push_back(nested(OtherExprKind::GeneratorExp, b, base));
        return true;
      }
      if (seenDoubleStar) {
        return fail(e->begin, "positional argument follows keyword argument unpacking");
      }
      if (seenKeyword) return fail(e->begin, "positional argument follows keyword argument");
      exprScratch_.push_back(e);
    }
    ++count;
    if (accept(Tok::Comma)) {
      // Allows a trailing comma. `f(,)` still fails, because the loop has to parse an argument
      // before it reaches this point.
      if (accept(Tok::RPar)) return true;
      continue;
    }
    return expect(Tok::RPar);
  }
}

// Parameters of a def (up to the closing parenthesis, not consumed) or of a lambda (up to
// its colon, not consumed), with the ordering rules of Python's grammar.
bool Parser::parameters(bool isLambda) {
  Tok close = isLambda ? Tok::Colon : Tok::RPar;
  bool seenDefault = false, seenSlash = false, seenStar = false, seenDoubleStar = false;
  // Set by a bare * and cleared by the next plain parameter, so `*`, `*,` and `*, **k` all end
  // with it set and fail after the loop.
  bool bareStarPending = false;
  int count = 0;
  while (kind() != close) {
    // Tested only when the list goes on, so the trailing comma in `**k,` is accepted.
    if (seenDoubleStar) return fail(cur().begin, "arguments cannot follow var-keyword argument");
    if (kind() == Tok::Slash) {
      if (count == 0) return fail(cur().begin, "at least one argument must precede /");
      if (seenSlash) return fail(cur().begin, "/ may appear only once");
      if (seenStar) return fail(cur().begin, "/ must be ahead of *");
      advance();
      seenSlash = true;
    } else if (kind() == Tok::Star) {
      if (seenStar) return fail(cur().begin, "* argument may appear only once");
      advance();
      seenStar = true;
      if (kind() == Tok::Comma || kind() == close) {
        bareStarPending = true;
      } else {
        if (kind() != Tok::Name) return failHere();
        Parameter param{full_ ? identifier(cur()) : std::string_view(), nullptr, nullptr, cur().begin, 1};
        advance();
        // Only *args takes a starred annotation, as in `*args: *Ts`. A lambda skips annotations
        // because its colon ends the list.
        if (!isLambda && accept(Tok::Colon) && !(param.annotation = starExpression())) return false;
        if (full_ && !isLambda) paramScratch_.push_back(param);
        if (kind() == Tok::Equal) {
          return fail(cur().begin, "var-positional argument cannot have default value");
        }
      }
    } else if (kind() == Tok::DoubleStar) {
      advance();
      if (kind() != Tok::Name) return failHere();
      Parameter param{full_ ? identifier(cur()) : std::string_view(), nullptr, nullptr, cur().begin, 2};
      advance();
      if (!isLambda && accept(Tok::Colon) && !(param.annotation = expression())) return false;
      if (kind() == Tok::Equal) {
        return fail(cur().begin, "var-keyword argument cannot have default value");
      }
      if (full_ && !isLambda) paramScratch_.push_back(param);
      seenDoubleStar = true;
    } else if (kind() == Tok::Name) {
      // The last field tells the forms apart: 0 for a plain parameter, 1 for *args and 2 for
      // **kwargs.
      Parameter param{full_ ? identifier(cur()) : std::string_view(), nullptr, nullptr, cur().begin, 0};
      advance();
      if (!isLambda && accept(Tok::Colon) && !(param.annotation = expression())) return false;
      bool hasDefault = false;
      if (accept(Tok::Equal)) {
        if (!(param.defaultValue = expression())) return false;
        hasDefault = true;
      }
      if (full_ && !isLambda) paramScratch_.push_back(param);
      // After a star the parameters are keyword-only and defaults may come in any order: `a=1, *,
      // b` passes, `a=1, b` does not.
      if (!seenStar) {
        if (hasDefault) {
          seenDefault = true;
        } else if (seenDefault) {
          return fail(toks_[p_ - 1].begin,
                      "parameter without a default follows parameter with a default");
        }
      }
      bareStarPending = false;
      ++count;
    } else {
      return failHere();
    }
    // Without a comma the list is over. For a lambda, a stray token is then reported when lambda()
    // expects the colon.
    if (!accept(Tok::Comma)) break;
  }
  if (bareStarPending) return fail(cur().begin, "named arguments must follow bare *");
  return true;
}

}  // namespace ormsight::python
