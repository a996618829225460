// Cross-module resolution of a static index: classes that derive from known models become
// models too (expansion), pending fields become field entries with resolved relation targets
// (forward pass), and every resolvable relation adds a reverse entry on its target (reverse
// pass). Never fails: what cannot be resolved stays absent. The passes, in the order they
// run, are listed in resolver/passes.h.
#pragma once

#include <cstdint>

#include "static_index/module_facts.h"

namespace ormsight {

struct ResolveCounts {
  uint32_t directModelCount = 0;    // candidates found by the module visitor
  uint32_t modelCount = 0;          // candidates after expansion
  uint32_t expandedModelCount = 0;  // modelCount - directModelCount
};

// Resolves `index` in place: appends expanded models to index.modelCandidates and to their
// modules' candidate lists, and fills index.fields with the forward entries followed by the
// reverse entries. Any fields already in the index are replaced.
ResolveCounts resolveStaticIndex(StaticIndex& index);

}  // namespace ormsight
