// The Python tokenizer: turns a whole module into a flat token array (kind, flags, offsets),
// with INDENT/DEDENT, implicit and explicit line joining, every literal form and the mode
// stack of f-strings and t-strings (PEP 701 nesting). Errors are values.
#pragma once

#include <string_view>
#include <vector>

#include "python/parser.h"
#include "python/token.h"

namespace ormsight::python {

// Appends the tokens of `source` to `out` (ending with EndMarker). Returns false and fills
// `error` on the first lexical error.
bool tokenize(std::string_view source, std::vector<Token>& out, SyntaxError& error);

// Kind of a hard keyword spelled by `text`, or Tok::Name.
Tok keywordKind(std::string_view text);

}  // namespace ormsight::python
