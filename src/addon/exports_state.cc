// State management: nativeDrop, nativeInit, nativeVersion, nativeStateInfo. Each calls the
// engine operation and shapes the result object; the engine never throws.
#include "addon/exports.h"
#include "addon/init_summary.h"
#include "engine/lifecycle.h"

namespace ormsight::addon::exports {

Result<napi_value> nativeDrop(napi_env env) {
  engine::nativeDrop();
  return makeUndefined(env);
}

Result<napi_value> nativeInit(napi_env env, const std::string& root, std::optional<bool> force,
                              const engine::AnalysisOptions& options) {
  auto summary = engine::nativeInit(root, force.value_or(false), options);
  if (!summary) return makeReturnedError(env, summary.failure());
  return makeInitSummary(env, *summary);
}

Result<napi_value> nativeVersion(napi_env env) { return makeString(env, engine::nativeVersion()); }

Result<napi_value> nativeStateInfo(napi_env env) {
  // Copied under the shared side inside the engine; the object is built after release.
  engine::StateInfo state = engine::nativeStateInfo();
  auto object = ObjectBuilder::create(env);
  if (!object) return object.failure();
  object->set("initialized", makeBool(env, state.initialized));
  if (state.root) object->set("root", makeString(env, *state.root));
  object->set("modelCount", makeUint32(env, state.modelCount))
      .set("fieldCount", makeUint32(env, state.fieldCount))
      .set("builtAtMs", makeString(env, state.builtAtMs));
  // Only a django state says so: a declared state's object keeps exactly its keys.
  if (state.analysis == engine::AnalysisMode::Django) {
    object->set("analysis", makeString(env, engine::analysisModeText(state.analysis)));
    object->set("problems", makeStringArray(env, state.problems));
  }
  return object->finish();
}

}  // namespace ormsight::addon::exports
