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

  // The chain is measured first, so that the text is allocated once at its size and the
  // attributes of a usual chain are held on the stack: this runs for every base, decorator,
  // annotation and call of every class body.
  size_t count = 0, length = 0;
  const Expr* cur = expr;
  while (cur != nullptr && cur->kind == ExprKind::Attribute) {
    const auto* attr = static_cast<const AttributeExpr*>(cur);
    ++count;
    length += attr->attr.size() + 1;
    cur = attr->value;
  }
  const std::string_view root = cur != nullptr && cur->kind == ExprKind::Name ? static_cast<const NameExpr*>(cur)->id
                                                                              : std::string_view();
  constexpr size_t kOnStack = 16;
  std::string_view onStack[kOnStack];
  std::vector<std::string_view> onHeap;
  std::string_view* attrs = onStack;
  if (count > kOnStack) {
    onHeap.resize(count);
    attrs = onHeap.data();
  }
  // Outside in, so the innermost attribute lands last.
  cur = expr;
  for (size_t i = 0; i < count; ++i) {
    const auto* attr = static_cast<const AttributeExpr*>(cur);
    attrs[i] = attr->attr;
    cur = attr->value;
  }
  std::string out;
  out.reserve(root.size() + length);
  out.append(root);
  for (size_t i = count; i-- > 0;) {
    if (!out.empty()) out.push_back('.');
    out.append(attrs[i]);
  }
  return out;
}

}  // namespace ormsight
