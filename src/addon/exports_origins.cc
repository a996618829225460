// Module lookup and export origins. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value nativeResolveModule(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    return notBuiltYet(env, "native_resolve_module");
  });
}

napi_value nativeResolveExportOrigin(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "native_resolve_export_origin");
  });
}

}  // namespace

ORMSIGHT_EXPORT(12, "nativeResolveModule", "native_resolve_module", nativeResolveModule);
ORMSIGHT_EXPORT(21, "nativeResolveExportOrigin", "native_resolve_export_origin", nativeResolveExportOrigin);

}  // namespace ormsight::addon
