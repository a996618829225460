// Patterns of match statements (validated only; the tree keeps the match statement whole).
#include "python/parser_internal.h"

namespace ormsight::python {

// Checks the patterns of `case` clauses by recursive descent, moving through the tokens without
// building pattern nodes. patterns() takes what follows `case`, pattern() adds an optional `as`
// name, orPattern() walks the `|` alternatives, and closedPattern() handles literals, names, class
// patterns, sequences and mappings, coming back to pattern() or maybeStarPattern() for nested
// ones. A false result is passed straight up. Capture names after `as`, `*` and `**` share one
// check, which refuses `_` and a name followed by a dot, `(` or `=`.
bool Parser::captureTarget() {
  if (kind() != Tok::Name || text(cur()) == "_") return failHere();
  Tok next = peek();
  if (next == Tok::Dot || next == Tok::LPar || next == Tok::Equal) return failHere();
  advance();
  return true;
}

// NUMBER, -NUMBER, and real +/- imaginary complex literals.
bool Parser::signedNumber(bool* isComplex) {
  *isComplex = false;
  accept(Tok::Minus);
  if (kind() != Tok::Number) return failHere();
  bool imaginary = (cur().flags & TokFlag::Imaginary) != 0;
  advance();
  // A sign after the first number can only begin the imaginary half. `3 + 4j` passes, `3j + 4` is
  // reported at `3j`, and `3 + 4` at `4`.
  if (kind() == Tok::Plus || kind() == Tok::Minus) {
    if (imaginary) return fail(toks_[p_ - 1].begin, "real number required in complex literal");
    advance();
    if (kind() != Tok::Number) return failHere();
    if (!(cur().flags & TokFlag::Imaginary)) {
      return fail(cur().begin, "imaginary number required in complex literal");
    }
    advance();
    *isComplex = true;
  }
  return true;
}

bool Parser::patterns() {
  bool star = false;
  if (kind() == Tok::Star) {
    star = true;
    if (!maybeStarPattern()) return false;
  } else if (!pattern()) {
    return false;
  }
  // Without a comma this is a single pattern, so `*rest` alone fails, while `*rest,` is an open
  // sequence.
  if (kind() != Tok::Comma) {
    if (star) return failHere();
    return true;
  }
  while (accept(Tok::Comma)) {
    // A trailing comma may end the sequence; the colon or the guard then follows.
    if (kind() == Tok::Colon || kind() == Tok::If) break;
    if (!maybeStarPattern()) return false;
  }
  return true;
}

bool Parser::pattern() {
  if (!orPattern()) return false;
  if (accept(Tok::As)) return captureTarget();
  return true;
}

bool Parser::orPattern() {
  do {
    if (!closedPattern()) return false;
  } while (accept(Tok::VBar));
  return true;
}

bool Parser::maybeStarPattern() {
  if (accept(Tok::Star)) {
    // `*_` is accepted here because captureTarget() refuses `_`.
    if (kind() == Tok::Name && text(cur()) == "_") {
      advance();
      return true;
    }
    return captureTarget();
  }
  return pattern();
}

namespace {

// name_or_attr: NAME ('.' NAME)*. Returns the number of dots.
bool dottedPatternName(Parser& p, int* dots) {
  *dots = 0;
  // The caller has already seen a name here, so it is skipped untested.
  p.advance();
  while (p.kind() == Tok::Dot) {
    p.advance();
    if (p.kind() != Tok::Name) return p.failHere();
    p.advance();
    ++*dots;
  }
  return true;
}

}  // namespace

bool Parser::closedPattern() {
  // Nested patterns of every form come back through this function, so one guard covers them all.
  Nest nest(*this);
  if (!nest.ok) return false;
  bool isComplex;
  switch (kind()) {
    case Tok::Minus:
    case Tok::Number:
      return signedNumber(&isComplex);
    case Tok::String:
    case Tok::FStringStart:
      return strings() != nullptr;
    case Tok::None:
    case Tok::True:
    case Tok::False:
      advance();
      return true;
    case Tok::Name: {
      if (text(cur()) == "_") {  // the wildcard: nothing may follow it
        advance();
        return true;
      }
      int dots = 0;
      if (!dottedPatternName(*this, &dots)) return false;
      if (kind() == Tok::LPar) {
        // class pattern
        advance();
        bool seenKeyword = false;
        while (kind() != Tok::RPar) {
          // Looking one token ahead tells `P(x=0)` from `P(x)`; otherwise pattern() would take `x`
          // and fail on the `=`.
          if (kind() == Tok::Name && peek() == Tok::Equal) {
            advance();
            advance();
            if (!pattern()) return false;
            seenKeyword = true;
          } else {
            // Saved before parsing, so that the error for `P(x=1, y)` points at `y`.
            uint32_t at = begin();
            if (!pattern()) return false;
            if (seenKeyword) return fail(at, "positional patterns follow keyword patterns");
          }
          if (!accept(Tok::Comma)) break;
        }
        return expect(Tok::RPar);
      }
      if (dots > 0) return true;
      // capture pattern: not followed by '=' either
      if (kind() == Tok::Equal) return failHere();
      return true;
    }
    case Tok::LPar: {
      advance();
      if (accept(Tok::RPar)) return true;
      // Only a comma makes parentheses a sequence: `(a)` and `(*a,)` pass, `(*a)` does not.
      bool star = kind() == Tok::Star;
      if (!maybeStarPattern()) return false;
      if (kind() == Tok::Comma) {
        while (accept(Tok::Comma)) {
          if (kind() == Tok::RPar) break;
          if (!maybeStarPattern()) return false;
        }
      } else if (star) {
        return failHere();
      }
      return expect(Tok::RPar);
    }
    case Tok::LSqb: {
      advance();
      // Brackets are a sequence even without a comma, so `[*a]` passes and `[]` skips the loop.
      while (kind() != Tok::RSqb) {
        if (!maybeStarPattern()) return false;
        if (!accept(Tok::Comma)) break;
      }
      return expect(Tok::RSqb);
    }
    case Tok::LBrace: {
      advance();
      while (kind() != Tok::RBrace) {
        // `**rest` must come last: after an optional comma only the closing brace is accepted.
        if (accept(Tok::DoubleStar)) {
          if (!captureTarget()) return false;
          accept(Tok::Comma);
          break;
        }
        // key: literal or dotted name with at least one dot
        if (kind() == Tok::Minus || kind() == Tok::Number) {
          if (!signedNumber(&isComplex)) return false;
        } else if (kind() == Tok::String || kind() == Tok::FStringStart) {
          if (!strings()) return false;
        } else if (kind() == Tok::None || kind() == Tok::True || kind() == Tok::False) {
          advance();
        } else if (kind() == Tok::Name) {
          int dots = 0;
          if (!dottedPatternName(*this, &dots)) return false;
          // A bare name cannot be a key, so `{x: 1}` fails and `{a.x: 1}` passes.
          if (dots == 0) return failHere();
        } else {
          return failHere();
        }
        if (!expect(Tok::Colon) || !pattern()) return false;
        if (!accept(Tok::Comma)) break;
      }
      return expect(Tok::RBrace);
    }
    default:
      return failHere();
  }
}

}  // namespace ormsight::python
