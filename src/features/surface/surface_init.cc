/*
 * Turns surface index bytes into an installed state. The analysis mode alone picks one of two
 * restore paths: the Django one hands back a ready state, the declared one parses the member
 * surfaces, rebuilds the index and derives the graph from it. Both meet in one function that sets
 * the root, takes the summary and installs last, so a restore failure returns before the installed
 * state is touched.
 */
#include "features/surface/surface_init.h"

#include <chrono>
#include <memory>

#include "features/surface/django_surface.h"
#include "features/surface/surface_json.h"
#include "features/surface/surface_restore.h"

namespace ormsight::surface {

namespace {

Result<std::unique_ptr<engine::NativeState>> restoreDeclared(std::string_view bytes) {
  // Only the "instance" surfaces are kept, since restoreSurfaceIndex reads no other receiver kind.
  auto parsed = parseSurfaceIndex(bytes, /*instanceOnly=*/true);
  if (!parsed) return genericFailure("surfaceIndex JSON parse failed: " + parsed.failure().message);
  auto state = std::make_unique<engine::NativeState>();
  state->index = restoreSurfaceIndex(*parsed);
  state->graph = buildModelGraph(state->index);
  return state;
}

Result<std::unique_ptr<engine::NativeState>> restoreDjango(std::string_view bytes, const engine::AnalysisOptions& options) {
  // Tested before restoring, so that a surface of the other kind gets its own message rather than
  // a parse failure.
  if (!isDjangoSurface(bytes)) {
    return genericFailure("surfaceIndex is not a django analysis surface (build it with analysis \"django\")");
  }
  auto state = restoreDjangoSurface(bytes);
  if (!state) return genericFailure("surfaceIndex JSON parse failed: " + state.failure().message);
  (*state)->analysis = options;
  return state;
}

Result<engine::InitSummary> initFromSurface(std::string_view root, std::string_view bytes,
                                            const engine::AnalysisOptions& options) {
  const auto started = std::chrono::steady_clock::now();
  auto restored = options.mode == engine::AnalysisMode::Django ? restoreDjango(bytes, options) : restoreDeclared(bytes);
  if (!restored) return restored.failure();
  std::unique_ptr<engine::NativeState> state = std::move(*restored);
  state->root = std::string(root);
  // Stops the clock before the summary and the installation, so elapsedMs covers the restore
  // alone.
  const auto elapsed = std::chrono::steady_clock::now() - started;

  // Must precede installState, which takes ownership and leaves `state` null.
  engine::InitSummary s = engine::summaryOf(root, *state);
  s.elapsedMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  s.rebuilt = true;
  s.source = "surface";

  auto installed = engine::installState(std::move(state));
  if (!installed) return installed.failure();
  return s;
}

}  // namespace

Result<engine::InitSummary> nativeInitFromSurface(std::string_view root, std::string_view surfaceIndex,
                                                  const engine::AnalysisOptions& options) noexcept {
  // The function is noexcept, so an exception such as a failed allocation has to become a failure
  // here or it would end the process.
  try {
    return initFromSurface(root, surfaceIndex, options);
  } catch (const std::exception& e) {
    return genericFailure(std::string("internal error: ") + e.what());
  } catch (...) {
    return genericFailure("internal error");
  }
}

}  // namespace ormsight::surface
