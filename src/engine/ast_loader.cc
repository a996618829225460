#include "engine/ast_loader.h"

#include "discovery/path_components.h"
#include "engine/ast_merge.h"
#include "engine/lifecycle.h"
#include "engine/native_state.h"

namespace ormsight::engine {

Result<bool> loadAndMergeAstModules(std::string_view root, uint64_t expectedGeneration) noexcept {
  try {
    // Only the parsed index is merged; its own graph would be thrown away.
    RebuiltState fresh = rebuildFromSources(root, nullptr, 0, RebuildGraph::Skip);
    StaticIndex& parsed = fresh.state->index;
    const MergeSources sources(parsed);
    auto merged = withExclusiveState([&](std::unique_ptr<NativeState>& slot) {
      NativeState* state = slot.get();
      if (!state || state->generation != expectedGeneration || !samePathComponents(state->root, root)) return false;
      applyMerge(*state, parsed, sources);
      return true;
    });
    if (!merged) return merged.failure();
    return *merged;
  } catch (const std::exception& e) {
    return genericFailure(std::string("internal error: ") + e.what());
  } catch (...) {
    return genericFailure("internal error");
  }
}

}  // namespace ormsight::engine
