// Module facts and static index JSON. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value parseModuleJson(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "parse_module_json");
  });
}

napi_value buildStaticIndexJson(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toStringList(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "build_static_index_json");
  });
}

}  // namespace

ORMSIGHT_EXPORT(9, "parseModuleJson", "parse_module_json", parseModuleJson);
ORMSIGHT_EXPORT(14, "buildStaticIndexJson", "build_static_index_json", buildStaticIndexJson);

}  // namespace ormsight::addon
