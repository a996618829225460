// State management: nativeDrop, nativeInit, nativeVersion, nativeStateInfo. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value nativeDrop(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    return notBuiltYet(env, "native_drop");
  });
}

napi_value nativeInit(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toOptionalBool(env, (*args)[1]);
    if (!a1) return a1.failure();
    return notBuiltYet(env, "native_init");
  });
}

napi_value nativeVersion(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    return makeString(env, "0.1.0");
  });
}

napi_value nativeStateInfo(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    return notBuiltYet(env, "native_state_info");
  });
}

}  // namespace

ORMSIGHT_EXPORT(2, "nativeDrop", "native_drop", nativeDrop);
ORMSIGHT_EXPORT(3, "nativeInit", "native_init", nativeInit);
ORMSIGHT_EXPORT(4, "nativeVersion", "native_version", nativeVersion);
ORMSIGHT_EXPORT(8, "nativeStateInfo", "native_state_info", nativeStateInfo);

}  // namespace ormsight::addon
