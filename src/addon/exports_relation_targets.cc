// Relation target listing and resolution: convert the arguments, run the query under the
// shared side of the state lock, hand back its JSON document.
#include "addon/napi_glue.h"
#include "engine/native_state.h"
#include "features/relation_targets.h"

namespace ormsight::addon {
namespace {

napi_value nativeListRelationTargets(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto prefix = toOptionalString(env, (*args)[0]);
    if (!prefix) return prefix.failure();
    std::optional<std::string_view> p;
    if (*prefix) p = std::string_view(**prefix);
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return listRelationTargetsJson(state, p);
    });
  });
}

napi_value nativeResolveRelationTarget(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto value = toString(env, (*args)[0]);
    if (!value) return value.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return resolveRelationTargetJson(state.graph, *value);
    });
  });
}

}  // namespace

ORMSIGHT_EXPORT(20, "nativeListRelationTargets", "native_list_relation_targets", nativeListRelationTargets);
ORMSIGHT_EXPORT(22, "nativeResolveRelationTarget", "native_resolve_relation_target", nativeResolveRelationTarget);

}  // namespace ormsight::addon
