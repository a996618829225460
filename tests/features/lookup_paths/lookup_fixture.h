// The lookup-path fixture workspace (tests/fixtures/lookup_paths) taken through the real
// pipeline: parse, resolve, build the model graph.
#pragma once

#include <regex>
#include <string>
#include <vector>

#include "engine/native_state.h"
#include "static_index/model_graph.h"
#include "static_index/resolver/resolver.h"
#include "static_index/static_index_builder.h"

namespace ormsight::lookup_paths::testing {

inline std::string fixtureRoot() { return std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/lookup_paths"; }
inline std::string modelsPath() { return fixtureRoot() + "/library/models.py"; }

// Field entries that only a restored or merged state holds (a hidden "+" accessor, a query
// name marked by the on-demand loader) are appended to the resolved index when asked for.
inline engine::NativeState fixtureState(const std::vector<FieldEntry>& extra = {}) {
  const std::string root = fixtureRoot();
  engine::NativeState state;
  state.index = buildStaticIndex(root, {root + "/library/__init__.py", modelsPath()});
  resolveStaticIndex(state.index);
  state.index.fields.insert(state.index.fields.end(), extra.begin(), extra.end());
  state.graph = buildModelGraph(state.index);
  state.root = root;
  return state;
}

inline FieldEntry reverseEntry(std::string model, std::string name, std::string related,
                               RecordSource source) {
  FieldEntry e;
  e.modelLabel = std::move(model);
  e.name = std::move(name);
  e.fieldKind = "reverse_ForeignKey";
  e.isRelation = true;
  e.relationDirection = RelationDirection::Reverse;
  e.relatedModelLabel = std::move(related);
  e.source = source;
  return e;
}

// The values of every "name" key, in document order.
inline std::vector<std::string> names(const std::string& json) {
  static const std::regex kName("\"name\":\"([^\"]*)\"");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), kName); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

}  // namespace ormsight::lookup_paths::testing
