// ORM member resolution and completion: run the query under the shared side of the state
// lock, hand back its JSON document.
#include "addon/exports.h"
#include "features/orm_members_query.h"

namespace ormsight::addon::exports {
namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace

// The manager name is accepted for symmetry with completion; a member does not depend on it.
Result<napi_value> nativeResolveOrmMember(napi_env env, const std::string& modelLabel, const std::string& receiverKind,
                                          const std::string& memberName, const std::optional<std::string>& managerName) {
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    // Only a django state tells managers apart; the declared analysis ignores the name.
    std::optional<std::string_view> manager;
    if (managerName && state.isDjango()) manager = *managerName;
    return resolveOrmMemberJson(state, modelLabel, receiverKind, memberName, manager);
  });
}

Result<napi_value> nativeListOrmMemberCompletions(napi_env env, const std::string& modelLabel,
                                                  const std::string& receiverKind,
                                                  const std::optional<std::string>& prefix,
                                                  const std::optional<std::string>& managerName) {
  return answerStateQuery(env, [&](const engine::NativeState& state) -> std::optional<std::string> {
    return listOrmMemberCompletionsJson(state, modelLabel, receiverKind, view(prefix), view(managerName));
  });
}

}  // namespace ormsight::addon::exports
