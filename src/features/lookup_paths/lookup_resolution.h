// Resolution of a complete double-underscore ORM path (author__name__icontains,
// -created__year) from a model through its fields and relations, with the trailing
// transform/lookup chain, written as the JSON result the editor reads.
#pragma once

#include <string>
#include <optional>
#include <string_view>

#include "engine/native_state.h"
#include "static_index/model_graph.h"

namespace ormsight {
class JsonWriter;
}

namespace ormsight::lookup_paths {

// One resolved segment as the results write it: `e`, the entry describing it, supplies
// position, kind and relation; without one, `isRelation` and `fieldKind` stand in.
void writeLookupSegment(JsonWriter& w, std::string_view name, std::string_view modelLabel, const FieldEntry* e,
                        bool isRelation, std::string_view fieldKind, std::optional<std::string_view> lookupOperator);

// The resolution result of `path` in the argument of the ORM method `method`, starting at
// `modelLabel` (used verbatim), as compact JSON with object keys in ascending byte order.
// Never fails: what does not resolve is reported by a reason inside the result.
std::string resolveLookupPath(const ModelGraph& graph, std::string_view modelLabel,
                              std::string_view path, std::string_view method);

// The same result as Django's query machinery judges the path against the state's registry
// (django analysis): reverse relations by query name, attribute names, pk, the lookups each
// field class registers. Failures add Django's own message and two reasons of their own,
// "many_valued_relation" (select_related) and "unresolved_target" (nothing can be said past a
// relation whose model is unknown).
std::string resolveDjangoLookupPath(const engine::NativeState& state, std::string_view modelLabel,
                                    std::string_view path, std::string_view method);

inline std::string resolveLookupPath(const engine::NativeState& state, std::string_view modelLabel,
                                     std::string_view path, std::string_view method) {
  if (state.isDjango()) return resolveDjangoLookupPath(state, modelLabel, path, method);
  return resolveLookupPath(state.graph, modelLabel, path, method);
}

}  // namespace ormsight::lookup_paths
