// The surface index of a state analysed the Django way. The member surfaces of the declared
// analysis are too coarse to answer as the state they were written from (a lookup needs each
// field's class, attribute name and the model's primary key; members need the managers'
// methods), so this one records the registry itself: every model with its fields and managers,
// the models' methods, the registered lookups and the problems found. Restoring it gives a
// state that answers every model, field, member and lookup query as the cold one did.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "support/failure.h"

namespace ormsight::surface {

// True when `json` starts the way a django surface does (its first key).
bool isDjangoSurface(std::string_view json);

std::string writeDjangoSurface(const engine::NativeState& state);

// A state (index, graph and Django registry; no root, no modules until the sources are
// merged) from a document writeDjangoSurface wrote. Fails on anything else.
Result<std::unique_ptr<engine::NativeState>> restoreDjangoSurface(std::string_view json);

}  // namespace ormsight::surface
