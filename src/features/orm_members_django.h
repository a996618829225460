// The members of a receiver in a state of the django analysis: managers as Django's Options
// lists them (custom ones by their names, `objects` only when none is declared), the methods
// of custom managers and querysets (from_queryset, as_manager) with their signatures and
// docstrings beside the QuerySet catalogue, and instances with reverse relations under their
// accessor names (`book_set`), the name instances have.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/native_state.h"
#include "features/orm_members.h"

namespace ormsight {

// `managerName` picks the manager of a "manager" or "queryset" receiver; without it, the
// model's default manager. The first member of a name wins.
std::vector<OrmMember> djangoMembers(const engine::NativeState& state, std::string_view modelLabel,
                                     std::string_view receiverKind, std::optional<std::string_view> managerName);

// True when the receiver may have members beyond those listed: its model has a base that is
// not found or a class-body assignment of unknown kind (which may be a manager), or the
// manager's class chain is not fully found. No member may be called missing then.
bool djangoMembersOpen(const engine::NativeState& state, std::string_view modelLabel, std::string_view receiverKind,
                       std::optional<std::string_view> managerName);

}  // namespace ormsight
