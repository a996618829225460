// Merges what parsing the sources gives into a state restored from a surface index: module
// facts and methods, source locations of models and fields, related names, and the marking
// of reverse entries that are query names. No model or field entry is added or removed.
//
// Queries wait while the merge runs, so it is split in two: everything that depends only on
// the freshly parsed index is looked up and indexed by prepareMerge, before the exclusive side
// is taken; applyMerge then only walks the state once and rebuilds the graph.
#pragma once

#include <memory>

#include "engine/native_state.h"

namespace ormsight::engine {

// Hash indexes over a freshly built, resolved index. They point into that index, which must
// stay in place (not be moved or changed) until applyMerge has returned.
class MergeSources {
 public:
  explicit MergeSources(const StaticIndex& fresh);
  ~MergeSources();
  MergeSources(const MergeSources&) = delete;
  MergeSources& operator=(const MergeSources&) = delete;

  struct Tables;
  const Tables& tables() const { return *tables_; }

 private:
  std::unique_ptr<Tables> tables_;
};

// Merges `fresh`, indexed by `sources`, into `state`, brings its graph up to date and resets
// the data derived from it. Takes over the module facts and methods of `fresh`, which
// receives the replaced ones in exchange. The caller holds the exclusive side and has checked
// root and generation.
void applyMerge(NativeState& state, StaticIndex& fresh, const MergeSources& sources);

// Both steps at once, for callers that hold no lock or do not mind holding it longer.
void mergeAstModules(NativeState& state, StaticIndex&& fresh);

}  // namespace ormsight::engine
