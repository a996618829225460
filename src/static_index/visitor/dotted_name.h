// Dotted names of expressions (`models.Model`), the text the visitor's rules match on.
#pragma once

#include <string>
#include <string_view>

#include "python/syntax_tree.h"

namespace ormsight {

// The text of a name or attribute chain. An attribute whose value has no dotted name
// contributes its attribute alone (`get_base().Model` gives `Model`); every other expression
// gives the empty text. Walks the chain iteratively, so any depth is safe.
std::string dottedName(const python::Expr* expr);

// The text after the last "."; a text without "." is its own last segment.
inline std::string_view lastSegment(std::string_view dotted) {
  const size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? dotted : dotted.substr(dot + 1);
}

}  // namespace ormsight
