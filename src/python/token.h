// Tokens of the Python lexer: a kind, a few flags and the byte range in the source.
// No text is copied; the parser reads it through the range.
#pragma once

#include <cstdint>

namespace ormsight::python {

// Ordered so that categories are ranges: operators, then keywords.
enum class Tok : uint8_t {
  EndMarker,
  Newline,
  Indent,
  Dedent,
  Name,
  Number,
  String,
  FStringStart,   // f"/t" opening (prefix and quotes); see TokFlag::TString
  FStringMiddle,  // literal text of an f-string or of a format spec, undecoded
  FStringEnd,
  // operators
  LPar,
  RPar,
  LSqb,
  RSqb,
  LBrace,
  RBrace,
  Colon,
  Comma,
  Semi,
  Plus,
  Minus,
  Star,
  Slash,
  VBar,
  Amper,
  Less,
  Greater,
  Equal,
  Dot,
  Percent,
  EqEqual,
  NotEqual,
  LessEqual,
  GreaterEqual,
  Tilde,
  Circumflex,
  LeftShift,
  RightShift,
  DoubleStar,
  PlusEqual,
  MinEqual,
  StarEqual,
  SlashEqual,
  PercentEqual,
  AmperEqual,
  VBarEqual,
  CircumflexEqual,
  LeftShiftEqual,
  RightShiftEqual,
  DoubleStarEqual,
  DoubleSlash,
  DoubleSlashEqual,
  At,
  AtEqual,
  RArrow,
  Ellipsis,
  ColonEqual,
  Exclamation,
  FStringColon,  // the ':' that starts the format spec of an f-string replacement field
  // hard keywords
  False,
  None,
  True,
  And,
  As,
  Assert,
  Async,
  Await,
  Break,
  Class,
  Continue,
  Def,
  Del,
  Elif,
  Else,
  Except,
  Finally,
  For,
  From,
  Global,
  If,
  Import,
  In,
  Is,
  Lambda,
  Nonlocal,
  Not,
  Or,
  Pass,
  Raise,
  Return,
  Try,
  While,
  With,
  Yield,
};

inline bool isKeyword(Tok t) { return t >= Tok::False; }
inline bool isAugAssign(Tok t) {
  switch (t) {
    case Tok::PlusEqual: case Tok::MinEqual: case Tok::StarEqual: case Tok::SlashEqual:
    case Tok::PercentEqual: case Tok::AmperEqual: case Tok::VBarEqual:
    case Tok::CircumflexEqual: case Tok::LeftShiftEqual: case Tok::RightShiftEqual:
    case Tok::DoubleStarEqual: case Tok::DoubleSlashEqual: case Tok::AtEqual:
      return true;
    default:
      return false;
  }
}

namespace TokFlag {
constexpr uint8_t NonAscii = 1;   // Name: contains non-ASCII characters (needs NFKC)
constexpr uint8_t Bytes = 2;      // String: b prefix
constexpr uint8_t Raw = 4;        // String / FStringStart / FStringMiddle: r prefix
constexpr uint8_t TString = 8;    // FStringStart: t prefix rather than f
constexpr uint8_t Triple = 16;    // String / FStringStart: triple-quoted
constexpr uint8_t FormatSpec = 32;  // FStringMiddle: text of a format spec
constexpr uint8_t Imaginary = 64;   // Number: j suffix
constexpr uint8_t Float = 128;      // Number: has a fraction or exponent
}  // namespace TokFlag

struct Token {
  Tok kind;
  uint8_t flags;
  uint32_t begin;
  uint32_t end;
};

}  // namespace ormsight::python
