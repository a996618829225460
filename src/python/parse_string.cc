// String literals: implicit concatenation, escape decoding and checking, f-strings and
// t-strings with their replacement fields.
#include <string>

#include "python/parser_internal.h"
#include "python/string_literal.h"

namespace ormsight::python {
namespace {

// Parses a run of adjacent string literals into one expression. strings() walks the run: plain
// literals are located by bodyOf() and, where needed, decoded by checkLiteral(), while f-strings
// and t-strings go to fstring(), which gives each `{...}` to replacementField(). That one calls
// itself for fields inside a format spec. A plain run becomes a constant holding its text; a run
// of f-strings or t-strings becomes a node without its parts, which are checked but not kept.
struct LiteralBody {
  uint32_t begin, end;
};

// The text between the quotes of a String token.
LiteralBody bodyOf(std::string_view src, const Token& t) {
  uint32_t q = t.begin;
  while (src[q] != '"' && src[q] != '\'') ++q;
  // The same number of quotes is cut from both ends: `'''ab'''` at offset 0 ends at 8, so its body
  // runs from 3 to 5.
  uint32_t qlen = (t.flags & TokFlag::Triple) ? 3 : 1;
  return LiteralBody{q + qlen, t.end - qlen};
}

}  // namespace

bool Parser::checkLiteral(const Token& t, size_t bodyBegin, size_t bodyEnd, bool raw, bool bytes,
                          std::string* out) {
  LiteralStyle style;
  style.raw = raw;
  style.bytes = bytes;
  if (t.kind == Tok::FStringMiddle) {
    style.fstring = true;
    style.formatSpec = (t.flags & TokFlag::FormatSpec) != 0;
  }
  std::string_view body = src_.substr(bodyBegin, bodyEnd - bodyBegin);
  std::string scratch;
  std::string& dest = out ? *out : scratch;
  // Text that needs no decoding can be passed at once, but only if the caller wants no output;
  // otherwise it must still reach the string.
  if (!out && literalIsVerbatim(body, style)) return true;
  const char* message = nullptr;
  size_t at = 0;
  if (!decodeLiteral(body, style, dest, &message, &at)) {
    // The decoder counts from the start of the body, so bodyBegin turns its offset into a source
    // position.
    return fail(static_cast<uint32_t>(bodyBegin + at), message);
  }
  return true;
}

const Expr* Parser::strings() {
  uint32_t b = begin();
  bool anyBytes = false, anyText = false, anyF = false, anyT = false;
  int count = 0;
  const Token* single = nullptr;
  std::string joined;
  bool joinedValid = true;
  while (kind() == Tok::String || kind() == Tok::FStringStart) {
    if (kind() == Tok::String) {
      const Token& t = cur();
      bool bytes = (t.flags & TokFlag::Bytes) != 0;
      (bytes ? anyBytes : anyText) = true;
      LiteralBody body = bodyOf(src_, t);
      bool raw = (t.flags & TokFlag::Raw) != 0;
      if (count == 0 && literalIsVerbatim(src_.substr(body.begin, body.end - body.begin),
                                          LiteralStyle{raw, bytes, false, false})) {
        // Decoded only if another literal follows (see below).
        single = &t;
      } else {
        // For `'a' 'b'` the first literal is only remembered. When the second arrives, the first
        // is copied into joined, and the second then goes through checkLiteral().
        if (single) {
          LiteralBody first = bodyOf(src_, *single);
          joined.assign(src_.data() + first.begin, first.end - first.begin);
          single = nullptr;
        }
        if (!checkLiteral(t, body.begin, body.end, raw, bytes, &joined)) return nullptr;
      }
      advance();
    } else {
      bool isTemplate = false;
      if (!fstring(&isTemplate)) return nullptr;
      (isTemplate ? anyT : anyF) = true;
      joinedValid = false;
    }
    ++count;
  }
  // Mixing is checked once the run is consumed, so the error points at its start.
  if (anyBytes && (anyText || anyF || anyT)) {
    return fail(b, "cannot mix bytes and nonbytes literals");
  }
  if (anyT && (anyText || anyF)) {
    return fail(b, "cannot mix t-string literals with string or bytes literals");
  }
  if (anyF || anyT) return other(anyT ? OtherExprKind::TemplateStr : OtherExprKind::JoinedStr, b, lastEnd_);
  auto* c = expr<ConstantExpr>(ExprKind::Constant, b, lastEnd_);
  c->constant = anyBytes ? ConstantKind::Bytes : ConstantKind::String;
  if (joinedValid) {
    if (single) {
      // A lone literal that decodes to its own text needs no copy.
      LiteralBody body = bodyOf(src_, *single);
      c->value = src_.substr(body.begin, body.end - body.begin);
    } else {
      c->value = arena_.copyString(joined);
    }
  }
  return c;
}

bool Parser::fstring(bool* isTemplate) {
  const Token& start = cur();
  *isTemplate = (start.flags & TokFlag::TString) != 0;
  bool raw = (start.flags & TokFlag::Raw) != 0;
  advance();
  for (;;) {
    // Text and fields may alternate freely until the end token.
    switch (kind()) {
      case Tok::FStringMiddle: {
        const Token& t = cur();
        if (!checkLiteral(t, t.begin, t.end, raw, false, nullptr)) return false;
        advance();
        break;
      }
      case Tok::LBrace:
        if (!replacementField()) return false;
        break;
      case Tok::FStringEnd:
        advance();
        return true;
      default:
        return failHere("f-string: expecting '}'");
    }
  }
}

bool Parser::replacementField() {
  uint32_t open = begin();
  advance();  // {
  if (kind() == Tok::RBrace) return fail(open, "f-string: valid expression required before '}'");
  const Expr* e = kind() == Tok::Yield ? yieldExpression() : starExpressions();
  if (!e) return false;
  // The `=` of `{x=}` is accepted but not recorded.
  accept(Tok::Equal);
  if (kind() == Tok::Exclamation) {
    const Token& bang = cur();
    advance();
    if (kind() != Tok::Name) return fail(bang.begin, "f-string: missing conversion character");
    // A gap between the two tokens means something separates them, so `{x! r}` is refused.
    if (cur().begin != bang.end) {
      return fail(bang.begin, "f-string: conversion type must come right after the exclamanation mark");
    }
    std::string_view conv = text(cur());
    if (conv != "s" && conv != "r" && conv != "a") {
      return fail(cur().begin, "f-string: invalid conversion character");
    }
    advance();
  }
  if (accept(Tok::FStringColon)) {
    // A spec such as `>{width}` mixes text and nested fields. Any other token ends the loop and
    // must be the closing brace.
    for (;;) {
      if (kind() == Tok::FStringMiddle) {
        const Token& t = cur();
        // The start token is not at hand here, so the raw flag comes from the text token itself.
        if (!checkLiteral(t, t.begin, t.end, (t.flags & TokFlag::Raw) != 0, false, nullptr)) {
          return false;
        }
        advance();
      } else if (kind() == Tok::LBrace) {
        if (!replacementField()) return false;
      } else {
        break;
      }
    }
  }
  if (kind() != Tok::RBrace) return failHere("f-string: expecting '}'");
  advance();
  return true;
}

}  // namespace ormsight::python
