// Call sites: nativeOrmCallSites and nativeOrmContextAt.
#include "addon/exports.h"
#include "features/call_sites/call_sites_query.h"

namespace ormsight::addon::exports {

namespace {

// Runs a query under the shared side of the lock. These two answer the editor's front ends,
// which read them as strings: `null` without a state, otherwise the JSON text as a string;
// a failure (an unreadable file, a poisoned lock) is thrown rather than returned, so that a
// caller never mistakes an error object for an answer.
template <typename Fn>
Result<napi_value> answerAsString(napi_env env, Fn&& fn) {
  auto answer = engine::withSharedState([&](const engine::NativeState* state) -> Result<std::optional<std::string>> {
    if (!state) return std::optional<std::string>();
    Result<std::string> json = fn(*state);
    if (!json) return json.failure();
    return std::optional<std::string>(std::move(*json));
  });
  if (!answer) return answer.failure();
  if (!*answer) return answer->failure();
  if (!**answer) return makeNull(env);
  return makeString(env, ***answer);
}

}  // namespace

Result<napi_value> nativeOrmCallSites(napi_env env, const Named<std::string, "filePath">& filePath,
                                      const Named<std::optional<std::string>, "text">& text) {
  return answerAsString(env, [&](const engine::NativeState& state) {
    return call_sites::ormCallSitesJson(state, filePath.value, text.value);
  });
}

Result<napi_value> nativeOrmContextAt(napi_env env, const Named<std::string, "filePath">& filePath,
                                      const Named<std::string, "text">& text, Named<WholeNumber, "line"> line,
                                      Named<WholeNumber, "column"> column) {
  if (line.value.value == 0) return Failure{Status::InvalidArg, "Argument `line`: expected a line number from 1"};
  return answerAsString(env, [&](const engine::NativeState& state) -> Result<std::string> {
    return call_sites::ormContextAtJson(state, filePath.value, text.value, line.value.value, column.value.value);
  });
}

}  // namespace ormsight::addon::exports
