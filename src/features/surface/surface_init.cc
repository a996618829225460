#include "features/surface/surface_init.h"

#include <chrono>
#include <memory>

#include "features/surface/surface_json.h"
#include "features/surface/surface_restore.h"

namespace ormsight::surface {

namespace {

uint32_t count32(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

Result<engine::InitSummary> initFromSurface(std::string_view root, std::string_view bytes) {
  const auto started = std::chrono::steady_clock::now();
  auto parsed = parseSurfaceIndex(bytes, /*instanceOnly=*/true);
  if (!parsed) return genericFailure("surfaceIndex JSON parse failed: " + parsed.failure().message);

  auto state = std::make_unique<engine::NativeState>();
  state->index = restoreSurfaceIndex(*parsed);
  state->graph = buildModelGraph(state->index);
  state->root = std::string(root);
  const auto elapsed = std::chrono::steady_clock::now() - started;

  engine::InitSummary s;
  s.root = std::string(root);
  s.modelCount = count32(state->index.modelCandidates.size());
  s.fieldCount = count32(state->index.fields.size());
  s.edgeCount = state->graph.edgeCount();
  s.elapsedMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  s.rebuilt = true;
  s.source = "surface";
  s.directModelCount = s.modelCount;

  std::unique_ptr<engine::NativeState> previous;
  auto installed = engine::withExclusiveState([&](std::unique_ptr<engine::NativeState>& slot) {
    state->builtAtMs = engine::wallClockMs();
    state->generation = engine::nextGeneration();
    previous = std::move(slot);
    slot = std::move(state);
    // The restored state has no module facts, so the export table cache is left alone.
    engine::clearCache(engine::StateCache::LookupCompletion);
    return Unit{};
  });
  previous.reset();  // freed outside the lock
  if (!installed) return installed.failure();
  return s;
}

}  // namespace

Result<engine::InitSummary> nativeInitFromSurface(std::string_view root, std::string_view surfaceIndex) noexcept {
  try {
    return initFromSurface(root, surfaceIndex);
  } catch (const std::exception& e) {
    return genericFailure(std::string("internal error: ") + e.what());
  } catch (...) {
    return genericFailure("internal error");
  }
}

}  // namespace ormsight::surface
