// ORM member resolution and completion. (placeholders until the operations land: arguments are converted,
// then a returned error says the operation is not built yet.)
#include "addon/napi_glue.h"

namespace ormsight::addon {
namespace {

napi_value nativeResolveOrmMember(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 4);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    auto a2 = toString(env, (*args)[2]);
    if (!a2) return a2.failure();
    auto a3 = toOptionalString(env, (*args)[3]);
    if (!a3) return a3.failure();
    return notBuiltYet(env, "native_resolve_orm_member");
  });
}

napi_value nativeListOrmMemberCompletions(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 4);
    if (!args) return args.failure();
    auto a0 = toString(env, (*args)[0]);
    if (!a0) return a0.failure();
    auto a1 = toString(env, (*args)[1]);
    if (!a1) return a1.failure();
    auto a2 = toOptionalString(env, (*args)[2]);
    if (!a2) return a2.failure();
    auto a3 = toOptionalString(env, (*args)[3]);
    if (!a3) return a3.failure();
    return notBuiltYet(env, "native_list_orm_member_completions");
  });
}

}  // namespace

ORMSIGHT_EXPORT(18, "nativeResolveOrmMember", "native_resolve_orm_member", nativeResolveOrmMember);
ORMSIGHT_EXPORT(23, "nativeListOrmMemberCompletions", "native_list_orm_member_completions", nativeListOrmMemberCompletions);

}  // namespace ormsight::addon
