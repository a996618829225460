// Lookup path resolution and completion. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value nativeResolveLookupPath(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 3);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    auto a2 = toString(env, (*args)[2]);
    if (!a2) return a2.failure();
    return notBuiltYet(env, "native_resolve_lookup_path");
  });
}

napi_value nativeListLookupPathCompletions(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 3);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    auto a2 = toString(env, (*args)[2]);
    if (!a2) return a2.failure();
    return notBuiltYet(env, "native_list_lookup_path_completions");
  });
}

}  // namespace

ORMSIGHT_EXPORT(19, "nativeResolveLookupPath", "native_resolve_lookup_path", nativeResolveLookupPath);
ORMSIGHT_EXPORT(24, "nativeListLookupPathCompletions", "native_list_lookup_path_completions", nativeListLookupPathCompletions);

}  // namespace ormsight::addon
