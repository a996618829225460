// Resolution of a complete double-underscore ORM path (author__name__icontains,
// -created__year) from a model through its fields and relations, with the trailing
// transform/lookup chain, written as the JSON result the editor reads.
#pragma once

#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "static_index/model_graph.h"

namespace ormsight::lookup_paths {

// The resolution result of `path` in the argument of the ORM method `method`, starting at
// `modelLabel` (used verbatim), as compact JSON with object keys in ascending byte order.
// Never fails: what does not resolve is reported by a reason inside the result.
std::string resolveLookupPath(const ModelGraph& graph, std::string_view modelLabel,
                              std::string_view path, std::string_view method);

inline std::string resolveLookupPath(const engine::NativeState& state, std::string_view modelLabel,
                                     std::string_view path, std::string_view method) {
  return resolveLookupPath(state.graph, modelLabel, path, method);
}

}  // namespace ormsight::lookup_paths
