// Completion of a double-underscore ORM path while it is being typed: the fields of the model
// reached by the completed segments, lookup operators, name__operator combinations and
// two-level relation__field paths, in a fixed order, written as the JSON result the editor
// reads.
#pragma once

#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "features/lookup_paths/nested_completion_cache.h"
#include "static_index/model_graph.h"

namespace ormsight::lookup_paths {

// The completion result for `prefix` in the argument of the ORM method `method`, starting at
// `modelLabel` (used verbatim), as compact JSON. Two-level items come from `cache`, which is
// filled on first use per model; a poisoned cache means no two-level items.
std::string listLookupPathCompletions(const ModelGraph& graph, std::string_view modelLabel,
                                      std::string_view prefix, std::string_view method,
                                      NestedCompletionCache& cache);

// Completion as Django reads paths, for a state of the django analysis: fields under the names
// lookups take, then, once a field's segment is complete, the transforms and lookups its class
// registers (no name__operator combinations or two-level paths: each segment is offered when
// it is reached, as an editor asks again after every "__").
std::string listDjangoLookupPathCompletions(const engine::NativeState& state, std::string_view modelLabel,
                                            std::string_view prefix, std::string_view method);

// The same with the state's own cache; a django state completes the Django way.
std::string listLookupPathCompletions(const engine::NativeState& state, std::string_view modelLabel,
                                      std::string_view prefix, std::string_view method);

}  // namespace ormsight::lookup_paths
