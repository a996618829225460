// The built-in ORM member catalogue: the QuerySet, Manager and model-instance members Django
// offers, each with its signature, one-line documentation and the kind of value it returns.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace ormsight {

struct BuiltinMemberRow {
  std::string name;
  std::string signature;
  std::string documentation;
  std::string_view returnKind;  // "queryset" | "instance" | "scalar" | "none" | "unknown"
};

// All 77 rows in catalogue order: QuerySet members (1-43), their asynchronous variants
// (44-61), get_queryset (62), instance members (63-72) and their asynchronous variants (73-77).
std::span<const BuiltinMemberRow> builtinCatalogue();

// Rows 1-61: what a QuerySet offers.
std::span<const BuiltinMemberRow> querysetRows();
// Row 62: get_queryset, offered on managers only.
const BuiltinMemberRow& getQuerysetRow();
// Rows 63-77: what a model instance offers.
std::span<const BuiltinMemberRow> instanceRows();

}  // namespace ormsight
