// A state taken out of the slot (replaced by a rebuild, or dropped) can hold hundreds of
// thousands of records; freeing them took a third of a second on large workspaces, on the
// caller's thread, after the new state was already answering. They are freed on a thread of
// their own instead.
#pragma once

#include <memory>

#include "engine/native_state.h"

namespace ormsight::engine {

// Frees `state` off the caller's thread. At most one state waits: a caller that finds one
// still waiting (or no thread to be had) frees its own in place, so memory stays bounded
// however fast states are replaced.
void freeStateLater(std::unique_ptr<NativeState> state) noexcept;

}  // namespace ormsight::engine
