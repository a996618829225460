// Writer of the surface index: per concrete model, the members each receiver kind offers,
// as compact JSON with every level's keys in ascending byte order.
#pragma once

#include <string>
#include <string_view>

#include "engine/analysis_options.h"
#include "static_index/module_facts.h"

namespace ormsight::surface {

// The surface index of a resolved static index.
std::string writeSurfaceIndex(const StaticIndex& resolved);

// Walks, parses and resolves the workspace at `root`, then writes its surface index.
// Takes no lock and leaves the native state alone.
// With the django analysis it writes the django surface (django_surface.h).
std::string buildSurfaceIndexJson(std::string_view root, const engine::AnalysisOptions& options = {});

}  // namespace ormsight::surface
