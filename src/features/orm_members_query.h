// The two member queries over an installed native state: resolving one member of a receiver
// and listing the members a receiver offers (the completion result).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/native_state.h"
#include "features/orm_members.h"

namespace ormsight {

// The member `memberName` of the receiver, or nothing when the receiver has no such member
// (or the receiver kind is unknown). Names compare byte for byte; nothing is trimmed.
// `managerName` picks a manager of a django state (managers and querysets differ by their
// methods there); the declared analysis does not use it.
std::optional<OrmMember> resolveOrmMember(const engine::NativeState& state, std::string_view modelLabel,
                                          std::string_view receiverKind, std::string_view memberName,
                                          std::optional<std::string_view> managerName = std::nullopt);

// The members of the receiver whose name starts with `prefix` (White_Space trimmed; an empty
// or blank prefix keeps all). The QuerySet and manager lists carry `managerName` on every member.
std::vector<OrmMember> listOrmMemberCompletions(const engine::NativeState& state, std::string_view modelLabel,
                                                std::string_view receiverKind,
                                                std::optional<std::string_view> prefix,
                                                std::optional<std::string_view> managerName);

// JSON documents of the two queries: the member record or `null`; the completion result
// {items, resolved, receiverKind, modelLabel[, managerName]}.
std::string resolveOrmMemberJson(const engine::NativeState& state, std::string_view modelLabel,
                                 std::string_view receiverKind, std::string_view memberName,
                                 std::optional<std::string_view> managerName = std::nullopt);
std::string listOrmMemberCompletionsJson(const engine::NativeState& state, std::string_view modelLabel,
                                         std::string_view receiverKind, std::optional<std::string_view> prefix,
                                         std::optional<std::string_view> managerName);

}  // namespace ormsight
