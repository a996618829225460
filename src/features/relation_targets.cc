/*
 * Resolves a typed reference to a model by trying a chain of exact lookups in the graph's maps,
 * and writes the outcome as JSON. Results point at nodes inside the graph, so the graph must
 * outlive them and keep those nodes in place. Listings are delegated to RelationTargetListing: the
 * overloads taking a graph build one per call, while the one taking a state reuses the state's
 * own.
 */
#include "features/relation_targets.h"

#include "features/relation_target_json.h"
#include "features/relation_targets_listing.h"
#include "features/unicode_whitespace.h"
#include "support/json_writer.h"

namespace ormsight {

namespace {

// The reason is kept as a view, not copied, so pass text that outlives the result, such as the
// string literals used below.
RelationTargetResolution failed(std::string_view reason) {
  RelationTargetResolution r;
  r.reason = reason;
  return r;
}

RelationTargetResolution matched(std::string_view matchKind, const ModelNode& node) {
  RelationTargetResolution r;
  r.resolved = true;
  r.matchKind = matchKind;
  r.target = &node;
  return r;
}

}  // namespace

RelationTargetResolution resolveRelationTarget(const ModelGraph& graph, std::string_view value) {
  const std::string_view v = trimUnicodeWhiteSpace(value);
  // Checked before the lookups because "self" means the model that holds the field, and that model
  // is not an input here.
  if (v == "self") return failed("self_requires_context");
  if (v.empty()) return failed("empty");
  if (auto it = graph.modelsByLabel.find(v); it != graph.modelsByLabel.end())
    return matched("exact_label", it->second);
  // An import path leads to a label, which needs a second lookup. If that label has no model, the
  // search goes on below.
  if (auto path = graph.labelByImportPath.find(v); path != graph.labelByImportPath.end()) {
    if (auto it = graph.modelsByLabel.find(path->second); it != graph.modelsByLabel.end())
      return matched("exact_import_path", it->second);
  }
  // A bare class name has no dot, so a dotted value that missed both maps ends here and never
  // reaches the lookup by class name.
  if (v.find('.') != std::string_view::npos) return failed("not_found");
  auto names = graph.labelsByObjectName.find(v);
  if (names == graph.labelsByObjectName.end()) return failed("not_found");
  std::vector<const ModelNode*> nodes;
  // Labels without a node are dropped before counting: two labels of which one has a node give a
  // unique match, not an ambiguity.
  for (const std::string& label : names->second)
    if (auto it = graph.modelsByLabel.find(label); it != graph.modelsByLabel.end()) nodes.push_back(&it->second);
  if (nodes.empty()) return failed("not_found");
  if (nodes.size() == 1) return matched("unique_object_name", *nodes.front());
  RelationTargetResolution r = failed("ambiguous_object_name");
  r.candidates = std::move(nodes);
  return r;
}

std::vector<const ModelNode*> listRelationTargets(const ModelGraph& graph, std::optional<std::string_view> prefix) {
  std::vector<const ModelNode*> nodes;
  const RelationTargetListing listing(graph);  // the labels below are views into it
  for (std::string_view label : listing.labels(prefix)) {
    auto it = graph.modelsByLabel.find(label);
    if (it != graph.modelsByLabel.end()) nodes.push_back(&it->second);
  }
  return nodes;
}

std::string resolveRelationTargetJson(const ModelGraph& graph, std::string_view value) {
  const RelationTargetResolution r = resolveRelationTarget(graph, value);
  JsonWriter out;
  out.beginObject();
  // The keys of both branches are written by hand in ascending byte order; a new key has to be
  // placed accordingly.
  if (r.resolved) {
    out.key("matchKind");
    out.string(r.matchKind);
    out.key("resolved");
    out.boolean(true);
    out.key("target");
    writeRelationTarget(out, *r.target, TargetKeyOrder::Sorted);
  } else {
    if (!r.candidates.empty()) {
      out.key("candidates");
      out.beginArray();
      for (const ModelNode* n : r.candidates) writeRelationTarget(out, *n, TargetKeyOrder::Sorted);
      out.endArray();
    }
    out.key("reason");
    out.string(r.reason);
    out.key("resolved");
    out.boolean(false);
  }
  out.endObject();
  return out.take();
}

std::string listRelationTargetsJson(const ModelGraph& graph, std::optional<std::string_view> prefix) {
  return RelationTargetListing(graph).json(prefix);
}

std::string listRelationTargetsJson(const engine::NativeState& state, std::optional<std::string_view> prefix) {
  return relationTargetListingFor(state)->json(prefix);
}

}  // namespace ormsight
