// The resolver's passes. Each one takes the static index as the previous pass left it and
// changes it in place; the index is all they share. resolveStaticIndex runs them in the order
// of kResolvePasses, so a new rule (Django's model inheritance, say) is one more function
// here and one more entry in that list.
#pragma once

#include "static_index/module_facts.h"

namespace ormsight::resolver {

using ResolvePass = void (*)(StaticIndex& index);

// Classes that derive from known models, directly or through other derived classes, become
// model candidates too: appended to index.modelCandidates and to their module's list.
void expandModels(StaticIndex& index);

// Replaces index.fields with one entry per pending field, modules in order, relation targets
// resolved where possible. Reserves room for a reverse entry per relation as well.
void addForwardEntries(StaticIndex& index);

// Appends the reverse entry of every forward relation whose target is known, in the order of
// the forward entries.
void addReverseEntries(StaticIndex& index);

inline constexpr ResolvePass kResolvePasses[] = {
    expandModels,
    addForwardEntries,
    addReverseEntries,
};

}  // namespace ormsight::resolver
