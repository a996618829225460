// Relation target resolution and listing. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value nativeListRelationTargets(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto a0 = toOptionalString(env, (*args)[0]);
    if (!a0) return a0.failure();
    return notBuiltYet(env, "native_list_relation_targets");
  });
}

napi_value nativeResolveRelationTarget(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 1);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    return notBuiltYet(env, "native_resolve_relation_target");
  });
}

}  // namespace

ORMSIGHT_EXPORT(20, "nativeListRelationTargets", "native_list_relation_targets", nativeListRelationTargets);
ORMSIGHT_EXPORT(22, "nativeResolveRelationTarget", "native_resolve_relation_target", nativeResolveRelationTarget);

}  // namespace ormsight::addon
