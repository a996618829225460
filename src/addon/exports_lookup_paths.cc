// Lookup paths: nativeResolveLookupPath and nativeListLookupPathCompletions.
#include "addon/exports.h"
#include "features/lookup_paths/lookup_completion.h"
#include "features/lookup_paths/lookup_resolution.h"

namespace ormsight::addon::exports {

// Three plain strings are passed through unchanged; judging the label, path and method is left to
// the query.
Result<napi_value> nativeResolveLookupPath(napi_env env, const std::string& modelLabel, const std::string& path,
                                           const std::string& method) {
  // Capturing by reference is enough because the query has run by the time the wrapper returns its
  // value.
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return lookup_paths::resolveLookupPath(state, modelLabel, path, method);
  });
}

// Differs from resolution only in taking a `prefix` to complete instead of a full path; locking
// and result shaping are shared.
Result<napi_value> nativeListLookupPathCompletions(napi_env env, const std::string& modelLabel,
                                                   const std::string& prefix, const std::string& method) {
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return lookup_paths::listLookupPathCompletions(state, modelLabel, prefix, method);
  });
}

}  // namespace ormsight::addon::exports
