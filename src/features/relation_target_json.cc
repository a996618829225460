/*
 * Writes a model node as one JSON object by walking a table that pairs every key with a small
 * function writing its value. Two index arrays, computed at compile time, set the order of the
 * walk, so both orders share the same keys and values and differ only in sequence.
 */
#include "features/relation_target_json.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace ormsight {

namespace {

// The lambdas in the table capture nothing, so they convert to plain function pointers and the
// table can be constexpr.
struct TargetKey {
  std::string_view name;
  void (*write)(JsonWriter&, const ModelNode&);
};

// In record order. Every target is a model found in the sources or restored from a surface
// index; both count as "static" here.
constexpr TargetKey kKeys[] = {
    {"appLabel", [](JsonWriter& w, const ModelNode& n) { w.string(n.appLabel); }},
    {"objectName", [](JsonWriter& w, const ModelNode& n) { w.string(n.objectName); }},
    {"label", [](JsonWriter& w, const ModelNode& n) { w.string(n.label); }},
    {"module", [](JsonWriter& w, const ModelNode& n) { w.string(n.module); }},
    {"importPath", [](JsonWriter& w, const ModelNode& n) { w.string(n.importPath); }},
    {"source", [](JsonWriter& w, const ModelNode&) { w.string(recordSourceText(RecordSource::Static)); }},
    {"fieldNames", [](JsonWriter& w, const ModelNode& n) { w.stringArray(n.fieldNames); }},
    {"relationNames", [](JsonWriter& w, const ModelNode& n) { w.stringArray(n.relationNames); }},
    {"reverseRelationNames", [](JsonWriter& w, const ModelNode& n) { w.stringArray(n.reverseRelationNames); }},
    {"managerNames", [](JsonWriter& w, const ModelNode& n) { w.stringArray(n.managerNames); }},
    {"filePath", [](JsonWriter& w, const ModelNode& n) { w.string(n.filePath); }},
    {"line", [](JsonWriter& w, const ModelNode& n) { w.optionalNumber(n.line); }},
    {"column", [](JsonWriter& w, const ModelNode& n) { w.optionalNumber(n.column); }},
};
constexpr size_t kKeyCount = std::size(kKeys);

using KeyOrder = std::array<uint8_t, kKeyCount>;

// Holds positions in kKeys, 0 to 12, so moving a row of the table changes the emitted record
// order.
constexpr KeyOrder kRecordOrder = [] {
  KeyOrder order{};
  std::iota(order.begin(), order.end(), uint8_t{0});
  return order;
}();

// Sorts the positions, not the rows: the array starts 0, 12, 6, 10 for appLabel, column,
// fieldNames, filePath. A new row finds its sorted place by itself.
constexpr KeyOrder kSortedOrder = [] {
  KeyOrder order = kRecordOrder;
  std::sort(order.begin(), order.end(), [](uint8_t a, uint8_t b) { return kKeys[a].name < kKeys[b].name; });
  return order;
}();

}  // namespace

void writeRelationTarget(JsonWriter& out, const ModelNode& node, TargetKeyOrder order) {
  const KeyOrder& keys = order == TargetKeyOrder::Sorted ? kSortedOrder : kRecordOrder;
  out.beginObject();
  for (uint8_t k : keys) {
    out.key(kKeys[k].name);
    kKeys[k].write(out, node);
  }
  out.endObject();
}

}  // namespace ormsight
