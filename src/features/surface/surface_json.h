// Reader of the surface index JSON: an object (model label) of objects (receiver kind) of
// objects (member name) of arrays whose elements are strings or null. Duplicate keys keep
// the last value; only white space may follow the top-level object. Failures describe the
// problem as "<reason> at line L column C", C being the characters consumed on that line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "static_index/model_graph.h"
#include "support/failure.h"

namespace ormsight::surface {

using SurfaceTuple = std::vector<std::optional<std::string>>;
using MemberSurface = OrderedMap<SurfaceTuple>;
using ModelSurfaces = OrderedMap<MemberSurface>;  // receiver kind -> members
using SurfaceIndex = OrderedMap<ModelSurfaces>;   // model label -> receiver kinds

// Parses `json`; the failure message is the reader's description alone (no prefix). With
// `instanceOnly`, the member surfaces of other receiver kinds are checked but left empty.
Result<SurfaceIndex> parseSurfaceIndex(std::string_view json, bool instanceOnly = false);

}  // namespace ormsight::surface
