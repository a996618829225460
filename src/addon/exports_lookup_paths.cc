// Lookup paths: nativeResolveLookupPath and nativeListLookupPathCompletions.
#include "addon/napi_glue.h"
#include "engine/native_state.h"
#include "features/lookup_paths/lookup_completion.h"
#include "features/lookup_paths/lookup_resolution.h"

namespace ormsight::addon {
namespace {

// Both exports take (modelLabel, path or prefix, method) and answer under the shared side.
template <typename Query>
napi_value lookupPathExport(napi_env env, napi_callback_info info, Query&& query) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 3);
    if (!args) return args.failure();
    auto modelLabel = toString(env, (*args)[0]);
    if (!modelLabel) return modelLabel.failure();
    auto path = toString(env, (*args)[1]);
    if (!path) return path.failure();
    auto method = toString(env, (*args)[2]);
    if (!method) return method.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return query(state, *modelLabel, *path, *method);
    });
  });
}

napi_value nativeResolveLookupPath(napi_env env, napi_callback_info info) {
  return lookupPathExport(env, info, [](const engine::NativeState& state, const std::string& modelLabel,
                                        const std::string& path, const std::string& method) {
    return lookup_paths::resolveLookupPath(state, modelLabel, path, method);
  });
}

napi_value nativeListLookupPathCompletions(napi_env env, napi_callback_info info) {
  return lookupPathExport(env, info, [](const engine::NativeState& state, const std::string& modelLabel,
                                        const std::string& prefix, const std::string& method) {
    return lookup_paths::listLookupPathCompletions(state, modelLabel, prefix, method);
  });
}

}  // namespace

ORMSIGHT_EXPORT(19, "nativeResolveLookupPath", "native_resolve_lookup_path", nativeResolveLookupPath);
ORMSIGHT_EXPORT(24, "nativeListLookupPathCompletions", "native_list_lookup_path_completions",
                nativeListLookupPathCompletions);

}  // namespace ormsight::addon
