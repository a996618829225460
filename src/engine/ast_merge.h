// Merges what parsing the sources gives into a state restored from a surface index: module
// facts and methods, source locations of models and fields, related names, and the marking
// of reverse entries that are query names. No model or field entry is added or removed.
#pragma once

#include "engine/native_state.h"

namespace ormsight::engine {

// Merges the freshly built, resolved `fresh` index into `state` and rebuilds its graph.
// The caller holds the exclusive side and has checked root and generation.
void mergeAstModules(NativeState& state, StaticIndex&& fresh);

}  // namespace ormsight::engine
