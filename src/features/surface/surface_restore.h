// Turns a parsed surface index back into a resolved static index: one model per label,
// field entries from the instance members, plus synthesised "_id" attributes and primary keys.
#pragma once

#include "features/surface/surface_json.h"
#include "static_index/module_facts.h"

namespace ormsight::surface {

// Models in label order, then the field entries of the instance members, the "_id"
// attributes of forward single-valued relations and the "pk"/"id" entries, in that order.
StaticIndex restoreSurfaceIndex(const SurfaceIndex& surface);

}  // namespace ormsight::surface
