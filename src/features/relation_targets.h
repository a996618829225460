// Relation targets: which model the first argument of a ForeignKey, OneToOneField or
// ManyToManyField names (a label, an import path, a bare class name or "self"), and which
// models to offer while such a reference is typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/native_state.h"
#include "static_index/model_graph.h"

namespace ormsight {

struct RelationTargetResolution {
  bool resolved = false;
  std::string_view matchKind;  // exact_label | exact_import_path | unique_object_name (resolved)
  std::string_view reason;     // self_requires_context | empty | ambiguous_object_name | not_found
  const ModelNode* target = nullptr;           // resolved
  std::vector<const ModelNode*> candidates;    // ambiguous_object_name
};

// Resolves `value` (White_Space trimmed; all comparisons exact) against the graph.
RelationTargetResolution resolveRelationTarget(const ModelGraph& graph, std::string_view value);

// The models offered for `prefix` (White_Space trimmed, ASCII case ignored; absent or blank
// keeps all): those whose label, class name, module or import path starts with it, sorted
// stably by ASCII-lowered label.
std::vector<const ModelNode*> listRelationTargets(const ModelGraph& graph, std::optional<std::string_view> prefix);

// JSON documents of the two queries. Target objects in the resolution result have their keys
// in ascending byte order; in the list they follow the record's field order.
std::string resolveRelationTargetJson(const ModelGraph& graph, std::string_view value);
std::string listRelationTargetsJson(const ModelGraph& graph, std::optional<std::string_view> prefix);
// The same listing from the state's prepared listing (built on first use, kept until the
// state changes).
std::string listRelationTargetsJson(const engine::NativeState& state, std::optional<std::string_view> prefix);

}  // namespace ormsight
