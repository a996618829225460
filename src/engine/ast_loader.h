// The on-demand syntax loader: parses the workspace off the JavaScript thread and merges the
// result into the installed state, but only if that state is still the one installed when
// the load was requested.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/failure.h"

namespace ormsight::engine {

// Walks, parses and resolves `root` with no lock held, then merges under the exclusive side
// when the installed state is for the same workspace and still has `expectedGeneration`.
// True when merged, false when skipped; fails with "native state lock poisoned".
Result<bool> loadAndMergeAstModules(std::string_view root, uint64_t expectedGeneration) noexcept;

}  // namespace ormsight::engine
