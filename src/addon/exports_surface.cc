// Surface index and on-demand syntax loading. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value buildSurfaceIndexJson(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    return notBuiltYet(env, "build_surface_index_json");
  });
}

napi_value nativeInitFromSurface(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = BufferArg::read(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "native_init_from_surface");
  });
}

napi_value nativeEnsureAstModules(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    napi_deferred deferred = nullptr;
    napi_value promise = nullptr;
    napi_status st = napi_create_promise(env, &deferred, &promise);
    if (st != napi_ok) return napiFailure(st, "Failed to create napi promise");
    auto error = notBuiltYet(env, "native_ensure_ast_modules");
    if (!error) return error.failure();
    napi_reject_deferred(env, deferred, *error);
    return promise;
  });
}

}  // namespace

ORMSIGHT_EXPORT(15, "buildSurfaceIndexJson", "build_surface_index_json", buildSurfaceIndexJson);
ORMSIGHT_EXPORT(16, "nativeInitFromSurface", "native_init_from_surface", nativeInitFromSurface);
ORMSIGHT_EXPORT(17, "nativeEnsureAstModules", "native_ensure_ast_modules", nativeEnsureAstModules);

}  // namespace ormsight::addon
