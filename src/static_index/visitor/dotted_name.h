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

// lastSegment(dottedName(expr)) without building the dotted name: a segment never holds a
// ".", so it is the name itself or the outermost attribute.
inline std::string_view lastSegmentOf(const python::Expr* expr) {
  if (expr == nullptr) return {};
  if (expr->kind == python::ExprKind::Name) return static_cast<const python::NameExpr*>(expr)->id;
  if (expr->kind == python::ExprKind::Attribute) {
    return static_cast<const python::AttributeExpr*>(expr)->attr;
  }
  return {};
}

}  // namespace ormsight
