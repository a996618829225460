/*
 * Runs the passes of kResolvePasses in order over one shared index, and measures expansion by the
 * size of modelCandidates: 10 before and 13 after give 3 expanded models.
 */
#include "static_index/resolver/resolver.h"

#include "static_index/resolver/passes.h"

namespace ormsight {

ResolveCounts resolveStaticIndex(StaticIndex& index) {
  ResolveCounts counts;
  counts.directModelCount = static_cast<uint32_t>(index.modelCandidates.size());
  for (resolver::ResolvePass pass : resolver::kResolvePasses) pass(index);
  counts.modelCount = static_cast<uint32_t>(index.modelCandidates.size());
  counts.expandedModelCount =
      counts.modelCount > counts.directModelCount ? counts.modelCount - counts.directModelCount : 0;
  return counts;
}

}  // namespace ormsight
