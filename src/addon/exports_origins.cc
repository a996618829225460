// Module lookup and export origins: nativeResolveModule and nativeResolveExportOrigin.
#include "addon/napi_glue.h"
#include "engine/native_state.h"
#include "static_index/export_origins.h"
#include "static_index/module_lookup.h"

namespace ormsight::addon {
namespace {

ModuleListRef modulesOf(const engine::NativeState& state) {
  return ModuleListRef{state.index.modules, state.generation};
}

napi_value nativeResolveModule(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto moduleName = toString(env, (*args)[0]);
    if (!moduleName) return moduleName.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return resolveModuleJson(modulesOf(state), *moduleName);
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
      // A state restored from a surface index has no module facts: the answer is the JSON
      // value null, and the table cache is not touched.
      return resolveExportOriginJson(modulesOf(state), *moduleName, *symbolName);
    });
  });
}

// The export table cache is emptied with the other state caches by nativeInit, nativeDrop and
// the on-demand loader. Registered from this file, which the addon always links, so that
// the registration cannot be dropped with an unreferenced library member.
const bool registeredExportTableClear = [] {
  engine::registerCacheClear(engine::StateCache::ExportTable, &clearExportTableCache);
  return true;
}();

}  // namespace

ORMSIGHT_EXPORT(12, "nativeResolveModule", "native_resolve_module", nativeResolveModule);
ORMSIGHT_EXPORT(21, "nativeResolveExportOrigin", "native_resolve_export_origin", nativeResolveExportOrigin);

}  // namespace ormsight::addon
