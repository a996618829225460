// The read-only index every editor query consults, built in one pass from a resolved static
// index. Maps are ordered bytewise on UTF-8 (std::string compares as unsigned bytes, a prefix
// before its extensions). Immutable after the build. It owns its texts except the field
// entries, which it points at in the index it was built from: copying them doubled the
// memory of the largest part of the state and a good share of the build time. That index
// must therefore outlive the graph, and its field list must not grow while the graph is used
// (entries may be changed in place, as the source merge does before it rebuilds the graph).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "static_index/field_entry.h"
#include "static_index/module_facts.h"

namespace ormsight {

struct ModelNode {
  std::string label;
  std::string appLabel;
  std::string objectName;
  std::string module;
  std::string importPath;  // module + "." + objectName
  std::string filePath;
  std::optional<uint32_t> line;
  std::optional<uint32_t> column;
  std::vector<std::string> fieldNames;            // non-reverse entries, sorted
  std::vector<std::string> relationNames;         // non-reverse relation entries, sorted
  std::vector<std::string> reverseRelationNames;  // reverse entries, sorted
  std::vector<std::string> managerNames;          // the django analysis fills it; empty otherwise
};

template <typename V>
using OrderedMap = std::map<std::string, V, std::less<>>;

struct ModelGraph {
  OrderedMap<std::vector<const FieldEntry*>> fieldsByModel;  // into StaticIndex::fields
  OrderedMap<ModelNode> modelsByLabel;
  OrderedMap<std::vector<std::string>> labelsByObjectName;
  OrderedMap<std::string> labelByImportPath;

  // The number of relation edges: for each model label, the distinct (related model label,
  // direction) pairs of its entries that lead to a model, a missing direction counting as
  // forward. Every init summary reports it, but no query reads the edges themselves, so the
  // build counts them instead of keeping lists of them (a fifth of the graph's memory on a
  // large workspace).
  uint32_t edgeCount() const { return edgeCount_; }

 private:
  friend ModelGraph buildModelGraph(const StaticIndex& index);
  uint32_t edgeCount_ = 0;
};

// Builds the graph from index.modelCandidates and index.fields.
ModelGraph buildModelGraph(const StaticIndex& index);

// Brings `graph`, built from `index`, up to date after the candidates' locations and modules
// changed in place: the nodes' filePath, line, column, module and import path, and the import
// path table. The result equals a rebuild as long as no candidate was added, removed or
// relabelled and no field entry changed its name, kind or relation; a field entry's location,
// related names and source are free to change, as the graph does not copy them.
void refreshModelLocations(ModelGraph& graph, const StaticIndex& index);

}  // namespace ormsight
