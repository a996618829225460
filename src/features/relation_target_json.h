// The JSON object of one relation target (a model node): the same thirteen keys in one of two
// orders. Resolution answers are value trees whose objects list their keys in byte order;
// listings follow the record's field order.
#pragma once

#include "static_index/model_graph.h"
#include "static_index/record_kinds.h"
#include "support/json_writer.h"

namespace ormsight {

enum class TargetKeyOrder {
  Record,  // appLabel, objectName, label, module, importPath, source, fieldNames, ...
  Sorted,  // ascending byte order of the keys
};

// Writes the node as one JSON object at the writer's current position. A node always carries
// a file path (empty for models restored without sources), so it is written as a string,
// never null; line and column are null when unknown.
void writeRelationTarget(JsonWriter& out, const ModelNode& node, TargetKeyOrder order);

}  // namespace ormsight
