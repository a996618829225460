/*
 * Maps the record enums to their fixed texts, and method kinds back again. The switches have no
 * default, so a compiler can warn when a new enumerator lacks a text; the return after each serves
 * only values outside the enumerators.
 */
#include "static_index/record_kinds.h"

namespace ormsight {

std::string_view recordSourceText(RecordSource source) {
  switch (source) {
    case RecordSource::Static: return "static";
    case RecordSource::Surface: return "surface";
    case RecordSource::Synthetic: return "synthetic";
    case RecordSource::RelatedQueryAlias: return "related_query_alias";
  }
  return "static";
}

std::string_view relationDirectionText(RelationDirection direction) {
  return direction == RelationDirection::Reverse ? "reverse" : "forward";
}

std::string_view methodKindText(MethodKind kind) {
  switch (kind) {
    case MethodKind::Method: return "method";
    case MethodKind::AsyncMethod: return "async_method";
    case MethodKind::Property: return "property";
    case MethodKind::CachedProperty: return "cached_property";
    case MethodKind::ClassMethod: return "classmethod";
    case MethodKind::StaticMethod: return "staticmethod";
  }
  return "method";
}

MethodKind methodKindFromText(std::string_view text) {
  // Comparing through methodKindText keeps each spelling in one place: "classmethod" matches on
  // the fourth try. Method is left out because the fallback already yields it.
  for (MethodKind k : {MethodKind::AsyncMethod, MethodKind::Property, MethodKind::CachedProperty, MethodKind::ClassMethod,
                       MethodKind::StaticMethod}) {
    if (methodKindText(k) == text) return k;
  }
  return MethodKind::Method;
}

std::string_view modelRefKindText(ModelRefKind kind) { return kind == ModelRefKind::Name ? "name" : "string"; }

}  // namespace ormsight
