#include "engine/ast_loader.h"

#include <optional>
#include <utility>

#include "discovery/path_components.h"
#include "engine/ast_merge.h"
#include "engine/lifecycle.h"
#include "engine/native_state.h"

namespace ormsight::engine {

namespace {

// A django state restored from its surface already holds every model and field; the sources
// bring the modules (origins, module queries). They are analysed the same way and replace
// the state's records as a whole, so the merged state is exactly the cold one.
Result<bool> reanalyseDjangoState(std::string_view root, uint64_t expectedGeneration, const AnalysisOptions& options) {
  RebuiltState fresh = rebuildFromSources(root, nullptr, 0, RebuildGraph::Build, options);
  auto merged = withExclusiveState([&](std::unique_ptr<NativeState>& slot) {
    NativeState* state = slot.get();
    if (!state || state->generation != expectedGeneration || !samePathComponents(state->root, root)) return false;
    if (state->analysis != options) return false;
    std::swap(state->index, fresh.state->index);
    std::swap(state->graph, fresh.state->graph);
    std::swap(state->django, fresh.state->django);
    state->derived.reset();
    return true;
  });
  if (!merged) return merged.failure();
  return *merged;  // the replaced records are freed with `fresh`, after the lock
}

}  // namespace

Result<bool> loadAndMergeAstModules(std::string_view root, uint64_t expectedGeneration) noexcept {
  try {
    // The merge follows the analysis of the installed state.
    auto options = withSharedState([&](const NativeState* state) -> std::optional<AnalysisOptions> {
      if (!state) return std::nullopt;
      return state->analysis;
    });
    if (!options) return options.failure();
    if (*options && (*options)->mode == AnalysisMode::Django) return reanalyseDjangoState(root, expectedGeneration, **options);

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
