// The relation-target listing of one model graph, prepared once: every model's target object
// already written as JSON, its four search keys already lowered, all in listing order. A
// listing then costs one pass over compact keys plus copying bytes, instead of walking the
// graph, lowering, sorting and writing tens of thousands of objects per keystroke.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/native_state.h"
#include "static_index/model_graph.h"

namespace ormsight {

class RelationTargetListing {
 public:
  explicit RelationTargetListing(const ModelGraph& graph);

  // Labels of the models offered for `prefix` (White_Space trimmed, ASCII case ignored; absent
  // or blank keeps all), in listing order: stably sorted by ASCII-lowered label.
  std::vector<std::string_view> labels(std::optional<std::string_view> prefix) const;
  // The JSON array of their target objects (keys in record order).
  std::string json(std::optional<std::string_view> prefix) const;

 private:
  struct Entry {
    size_t keyBegin;
    uint32_t keyLength[4];  // lowered label, objectName, module, importPath
    size_t jsonBegin;
    size_t jsonEnd;
  };
  template <typename Visit>
  void forEachMatch(std::optional<std::string_view> prefix, Visit&& visit) const;

  std::string keys_;
  std::string json_;  // the objects in listing order, comma-separated: the full listing's body
  std::vector<std::string> labelTexts_;  // index for index with entries_
  std::vector<Entry> entries_;
};

// The listing of the state's graph: derived data of the state, built on first use.
std::shared_ptr<const RelationTargetListing> relationTargetListingFor(const engine::NativeState& state);

}  // namespace ormsight
