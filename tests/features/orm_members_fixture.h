// Builds a native state from a fixture workspace through the whole pipeline (walk, parse,
// resolve, graph), as nativeInit would, without installing it.
#pragma once

#include <memory>
#include <string>

#include "discovery/source_snapshot.h"
#include "engine/native_state.h"
#include "static_index/model_graph.h"
#include "static_index/resolver/resolver.h"
#include "static_index/static_index_builder.h"

namespace ormsight::testing {

inline std::string fixtureRoot(const char* name) {
  return std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/" + name;
}

inline std::unique_ptr<engine::NativeState> stateFromFixture(const char* name) {
  auto state = std::make_unique<engine::NativeState>();
  state->root = fixtureRoot(name);
  state->index = buildStaticIndex(state->root, collectPythonFiles(state->root));
  resolveStaticIndex(state->index);
  state->graph = buildModelGraph(state->index);
  state->generation = engine::nextGeneration();
  return state;
}

}  // namespace ormsight::testing
