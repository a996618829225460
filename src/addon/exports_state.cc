// State management: nativeDrop, nativeInit, nativeVersion, nativeStateInfo. Each converts its
// arguments, calls the engine operation and shapes the result object; the engine never throws.
#include "addon/init_summary.h"
#include "addon/napi_glue.h"
#include "engine/lifecycle.h"

namespace ormsight::addon {
namespace {

napi_value nativeDrop(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    engine::nativeDrop();
    return makeUndefined(env);
  });
}

napi_value nativeInit(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 2);
    if (!args) return args.failure();
    auto root = toString(env, (*args)[0]);
    if (!root) return root.failure();
    auto force = toOptionalBool(env, (*args)[1]);
    if (!force) return force.failure();
    auto summary = engine::nativeInit(*root, force->value_or(false));
    if (!summary) return makeReturnedError(env, summary.failure());
    return makeInitSummary(env, *summary);
  });
}

napi_value nativeVersion(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    return makeString(env, engine::nativeVersion());
  });
}

napi_value nativeStateInfo(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 0);
    if (!args) return args.failure();
    // Copied under the shared side inside the engine; the object is built after release.
    engine::StateInfo state = engine::nativeStateInfo();
    auto object = ObjectBuilder::create(env);
    if (!object) return object.failure();
    object->set("initialized", makeBool(env, state.initialized));
    if (state.root) object->set("root", makeString(env, *state.root));
    object->set("modelCount", makeUint32(env, state.modelCount))
        .set("fieldCount", makeUint32(env, state.fieldCount))
        .set("builtAtMs", makeString(env, state.builtAtMs));
    return object->finish();
  });
}

}  // namespace

ORMSIGHT_EXPORT(2, "nativeDrop", "native_drop", nativeDrop);
ORMSIGHT_EXPORT(3, "nativeInit", "native_init", nativeInit);
ORMSIGHT_EXPORT(4, "nativeVersion", "native_version", nativeVersion);
ORMSIGHT_EXPORT(8, "nativeStateInfo", "native_state_info", nativeStateInfo);

}  // namespace ormsight::addon
