// Cache envelope files and the workspace cache directory. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value loadCacheBlob(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    return notBuiltYet(env, "load_cache_blob");
  });
}

napi_value saveCacheBlob(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 3);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = BufferArg::read(env, (*args)[1]);
    if (!a1) return a1.failure();
    auto a2 = BufferArg::read(env, (*args)[2]);
    if (!a2) return a2.failure();
    return notBuiltYet(env, "save_cache_blob");
  });
}

napi_value workspaceCacheDir(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "workspace_cache_dir");
  });
}

napi_value cacheSchemaVersion(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    return notBuiltYet(env, "cache_schema_version");
  });
}

}  // namespace

ORMSIGHT_EXPORT(5, "loadCacheBlob", "load_cache_blob", loadCacheBlob);
ORMSIGHT_EXPORT(6, "saveCacheBlob", "save_cache_blob", saveCacheBlob);
ORMSIGHT_EXPORT(10, "workspaceCacheDir", "workspace_cache_dir", workspaceCacheDir);
ORMSIGHT_EXPORT(11, "cacheSchemaVersion", "cache_schema_version", cacheSchemaVersion);

}  // namespace ormsight::addon
