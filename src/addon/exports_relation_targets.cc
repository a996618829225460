// Relation target listing and resolution: run the query under the shared side of the state
// lock, hand back its JSON document.
#include "addon/exports.h"
#include "features/relation_targets.h"

namespace ormsight::addon::exports {

Result<napi_value> nativeListRelationTargets(napi_env env, const std::optional<std::string>& prefix) {
  std::optional<std::string_view> p;
  if (prefix) p = std::string_view(*prefix);
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return listRelationTargetsJson(state, p);
  });
}

Result<napi_value> nativeResolveRelationTarget(napi_env env, const std::string& value) {
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return resolveRelationTargetJson(state.graph, value);
  });
}

}  // namespace ormsight::addon::exports
