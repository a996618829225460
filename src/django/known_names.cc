/*
 * Classifies qualified names by fixed prefixes and word lists, without reading any module; the
 * field test settles bare names and field-like Django names itself and leaves the rest to the
 * general one.
 */
#include "django/known_names.h"

#include <algorithm>
#include <array>

#include "static_index/visitor/dotted_name.h"

namespace ormsight::django {

bool knownByName(std::string_view qualified) {
  if (qualified == "object") return true;
  static constexpr std::array<std::string_view, 4> kDjango{"django.db.", "django.conf.", "django.utils.", "django.core."};
  for (std::string_view prefix : kDjango) {
    if (qualified.starts_with(prefix)) return true;
  }
  static constexpr std::array<std::string_view, 15> kStandard{
      "abc", "typing", "typing_extensions", "enum", "collections", "dataclasses", "functools", "contextlib",
      "builtins", "decimal", "datetime", "uuid", "json", "re", "operator"};
  // Only a dotted name can match: "enum.Enum" is cut to "enum" and accepted, while a bare "enum"
  // is refused.
  const size_t dot = qualified.find('.');
  return dot != std::string_view::npos &&
         std::find(kStandard.begin(), kStandard.end(), qualified.substr(0, dot)) != kStandard.end();
}

bool provablyNoField(std::string_view qualified) {
  static constexpr std::array<std::string_view, 24> kBuiltins{
      "property", "staticmethod", "classmethod", "dict", "list", "set", "frozenset", "tuple", "str", "int",
      "float", "bool", "bytes", "object", "type", "getattr", "len", "range", "sorted", "zip", "map", "filter",
      "max", "min"};
  if (qualified.find('.') == std::string_view::npos) {
    return std::find(kBuiltins.begin(), kBuiltins.end(), qualified) != kBuiltins.end();
  }
  // This has to run before knownByName, whose "django.db." prefix would also accept
  // django.db.models.CharField and so rule out a real field. django.db.models.Index has none of
  // these endings and goes on to give true.
  if (qualified.starts_with("django.")) {
    std::string_view last = lastSegment(qualified);
    if (last.ends_with("Field") || last.ends_with("Key") || last.ends_with("Relation") || last == "ForeignObject") {
      return false;
    }
  }
  return knownByName(qualified);
}

}  // namespace ormsight::django
