// The optional `options` argument of the exports that build a state:
// { analysis?: "declared" | "django", pythonPaths?: string[], settingsModule?: string }. Anything else is refused with
// a message naming the offending property, as every other argument is.
#pragma once

#include <optional>

#include "addon/napi_glue.h"
#include "engine/analysis_options.h"

namespace ormsight::addon {

// Absent (undefined or null) reads as the declared analysis.
Result<engine::AnalysisOptions> toAnalysisOptions(napi_env env, napi_value value);

}  // namespace ormsight::addon
