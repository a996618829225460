// Installs a native state restored from a surface index, without parsing any source.
#pragma once

#include <string_view>

#include "engine/lifecycle.h"

namespace ormsight::surface {

// Parses `surfaceIndex`, restores models and field entries, builds the graph (all without a
// lock) and installs the result with a new generation. A buffer of the wrong shape fails with
// "surfaceIndex JSON parse failed: <description>" and leaves the installed state alone.
// With the django analysis the buffer must hold a django surface (buildSurfaceIndexJson in that
// analysis), and the restored state is a django one; the two kinds are never mixed up.
Result<engine::InitSummary> nativeInitFromSurface(std::string_view root, std::string_view surfaceIndex,
                                                  const engine::AnalysisOptions& options = {}) noexcept;

}  // namespace ormsight::surface
