// Module lookup and export origins: nativeResolveModule and nativeResolveExportOrigin.
#include "addon/exports.h"
#include "features/module_queries.h"

namespace ormsight::addon::exports {

// Needs an installed state to look the module up in, and receives it by const reference, so the
// query cannot replace it.
Result<napi_value> nativeResolveModule(napi_env env, const std::string& moduleName) {
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return resolveModuleJson(state, moduleName);
  });
}

Result<napi_value> nativeResolveExportOrigin(napi_env env, const std::string& moduleName,
                                             const std::string& symbolName) {
  // The string must be self-contained, since the state reference should not be used once the
  // lambda has returned.
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return resolveExportOriginJson(state, moduleName, symbolName);
  });
}

}  // namespace ormsight::addon::exports
