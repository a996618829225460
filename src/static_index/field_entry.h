// One resolved field of one model: a forward field declared in a model body, or a reverse
// entry added to the model a relation points at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "static_index/record_kinds.h"

namespace ormsight {

struct FieldEntry {
  std::string modelLabel;
  std::string name;
  std::string filePath;
  uint32_t line = 0;
  uint32_t column = 0;
  std::string fieldKind;
  bool isRelation = false;
  std::optional<RelationDirection> relationDirection;  // set on relations
  std::optional<std::string> relatedModelLabel;
  std::optional<std::string> declaredModelLabel;
  std::optional<std::string> relatedName;
  std::optional<std::string> relatedQueryName;
  RecordSource source = RecordSource::Static;

  // True when the entry is a relation whose target model is known.
  bool leadsToModel() const { return isRelation && relatedModelLabel.has_value(); }
};

}  // namespace ormsight
