// The InitSummary object shared by nativeInit and nativeInitFromSurface.
#pragma once

#include "addon/napi_glue.h"
#include "engine/lifecycle.h"

namespace ormsight::addon {

// A plain object with the summary's properties in their fixed order.
Result<napi_value> makeInitSummary(napi_env env, const engine::InitSummary& s);

}  // namespace ormsight::addon
