// Decoding of string and bytes literal bodies: escapes, line continuations and newline
// normalisation, with the escape errors CPython raises (truncated \x/\u/\U, code points
// beyond U+10FFFF, unknown \N{...} names).
#pragma once

#include <string>
#include <string_view>

namespace ormsight::python {

struct LiteralStyle {
  bool raw = false;
  bool bytes = false;
  bool fstring = false;  // literal text of an f-string: "{{" and "}}" stand for one brace
  bool formatSpec = false;  // text of a format spec: braces are never doubled there
};

// Appends the decoded `body` (the text between the quotes) to `out`. Returns false with
// `error` set (and `*errorAt` the offset in body) on an invalid escape.
bool decodeLiteral(std::string_view body, LiteralStyle style, std::string& out,
                   const char** error, size_t* errorAt);

// True when `body` decodes to itself (no escapes, no carriage returns, no doubled braces),
// so a view into the source can stand for the value.
bool literalIsVerbatim(std::string_view body, LiteralStyle style);

}  // namespace ormsight::python
