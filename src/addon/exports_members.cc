// ORM member resolution and completion: convert the arguments, run the query under the
// shared side of the state lock, hand back its JSON document.
#include "addon/napi_glue.h"
#include "engine/native_state.h"
#include "features/orm_members_query.h"

namespace ormsight::addon {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

napi_value nativeResolveOrmMember(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 4);
    if (!args) return args.failure();
    auto modelLabel = toString(env, (*args)[0]);
    if (!modelLabel) return modelLabel.failure();
    auto receiverKind = toString(env, (*args)[1]);
    if (!receiverKind) return receiverKind.failure();
    auto memberName = toString(env, (*args)[2]);
    if (!memberName) return memberName.failure();
    // The manager name is accepted for symmetry with completion; a member does not depend on it.
    auto managerName = toOptionalString(env, (*args)[3]);
    if (!managerName) return managerName.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return resolveOrmMemberJson(state, *modelLabel, *receiverKind, *memberName);
    });
  });
}

napi_value nativeListOrmMemberCompletions(napi_env env, napi_callback_info info) {
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, 4);
    if (!args) return args.failure();
    auto modelLabel = toString(env, (*args)[0]);
    if (!modelLabel) return modelLabel.failure();
    auto receiverKind = toString(env, (*args)[1]);
    if (!receiverKind) return receiverKind.failure();
    auto prefix = toOptionalString(env, (*args)[2]);
    if (!prefix) return prefix.failure();
    auto managerName = toOptionalString(env, (*args)[3]);
    if (!managerName) return managerName.failure();
    return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
      return listOrmMemberCompletionsJson(state, *modelLabel, *receiverKind, view(*prefix), view(*managerName));
    });
  });
}

}  // namespace

ORMSIGHT_EXPORT(18, "nativeResolveOrmMember", "native_resolve_orm_member", nativeResolveOrmMember);
ORMSIGHT_EXPORT(23, "nativeListOrmMemberCompletions", "native_list_orm_member_completions", nativeListOrmMemberCompletions);

}  // namespace ormsight::addon
