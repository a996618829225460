#include "static_index/visitor/dotted_name.h"

#include <vector>

namespace ormsight {

using python::AttributeExpr;
using python::Expr;
using python::ExprKind;
using python::NameExpr;

std::string dottedName(const Expr* expr) {
  if (expr == nullptr) return {};
  if (expr->kind == ExprKind::Name) return std::string(static_cast<const NameExpr*>(expr)->id);
  if (expr->kind != ExprKind::Attribute) return {};

  // Collect the attributes from the outside in, then join them from the innermost one.
  std::vector<std::string_view> attrs;
  const Expr* cur = expr;
  while (cur != nullptr && cur->kind == ExprKind::Attribute) {
    const auto* attr = static_cast<const AttributeExpr*>(cur);
    attrs.push_back(attr->attr);
    cur = attr->value;
  }
  std::string out;
  if (cur != nullptr && cur->kind == ExprKind::Name) out = static_cast<const NameExpr*>(cur)->id;
  for (auto it = attrs.rbegin(); it != attrs.rend(); ++it) {
    if (!out.empty()) out.push_back('.');
    out.append(*it);
  }
  return out;
}

}  // namespace ormsight
