// Module lookup and export origins: nativeResolveModule and nativeResolveExportOrigin.
#include "addon/napi_glue.h"
#include "engine/native_state.h"
#include "features/module_queries.h"

namespace ormsight::addon {
namespace {

napi_value nativeResolveModule(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto moduleName = toString(env, (*args)[0]);
    if (!moduleName) return moduleName.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return resolveModuleJson(state, *moduleName);
    });
  });
}

napi_value nativeResolveExportOrigin(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto moduleName = toString(env, (*args)[0]);
    if (!moduleName) return moduleName.failure();
    auto symbolName = toString(env, (*args)[1]);
    if (!symbolName) return symbolName.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return resolveExportOriginJson(state, *moduleName, *symbolName);
    });
  });
}

}  // namespace

ORMSIGHT_EXPORT(12, "nativeResolveModule", "native_resolve_module", nativeResolveModule);
ORMSIGHT_EXPORT(21, "nativeResolveExportOrigin", "native_resolve_export_origin", nativeResolveExportOrigin);

}  // namespace ormsight::addon
