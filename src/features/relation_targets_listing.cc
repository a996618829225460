/*
 * Prepares the listing of a graph once and answers prefix queries from it. The constructor sorts
 * the models, then fills one string with lowered search keys and another with finished JSON
 * objects, and each entry records its offsets into both. Queries scan the entries in order and
 * return labels or copy JSON ranges. The listing holds copies of the texts and no reference to the
 * graph, but the labels it returns are views that live only as long as the listing.
 */
#include "features/relation_targets_listing.h"

#include <algorithm>
#include <numeric>

#include "features/relation_target_json.h"
#include "features/unicode_whitespace.h"
#include "support/json_writer.h"

namespace ormsight {

namespace {

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowering keeps the byte length, so callers can record the length of the original text as that of
// the lowered key.
void appendLowered(std::string& out, std::string_view text) {
  const size_t at = out.size();
  out.append(text);
  for (size_t i = at; i < out.size(); ++i) out[i] = asciiLower(out[i]);
}

}  // namespace

RelationTargetListing::RelationTargetListing(const ModelGraph& graph) {
  std::vector<const ModelNode*> nodes;
  nodes.reserve(graph.modelsByLabel.size());
  for (const auto& entry : graph.modelsByLabel) nodes.push_back(&entry.second);

  // Listing order: by lowered label, ties (labels equal but for case) in map order.
  std::vector<std::string> lowered(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) appendLowered(lowered[i], nodes[i]->label);
  std::vector<uint32_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return lowered[a] < lowered[b]; });

  labelTexts_.reserve(nodes.size());
  entries_.reserve(nodes.size());
  JsonWriter out;  // writes into json_, swapped in for the loop
  // The offsets noted in the loop refer to the writer's text and become offsets into json_ when
  // the swap after the loop puts it back.
  out.text().swap(json_);
  for (uint32_t i : order) {
    const ModelNode& n = *nodes[i];
    Entry e{};
    // The four keys lie back to back without a separator: "shop.Order" and "Order" are stored as
    // "shop.orderorder" with lengths 10 and 5.
    e.keyBegin = keys_.size();
    const std::string_view parts[4] = {n.label, n.objectName, n.module, n.importPath};
    for (int k = 0; k < 4; ++k) {
      appendLowered(keys_, parts[k]);
      e.keyLength[k] = static_cast<uint32_t>(std::min<size_t>(parts[k].size(), UINT32_MAX));
    }
    // The comma goes in before jsonBegin is taken, so an entry's range holds just its object and
    // json() can join a selection with its own commas.
    if (!out.text().empty()) out.text().push_back(',');
    e.jsonBegin = out.text().size();
    writeRelationTarget(out, n, TargetKeyOrder::Record);
    e.jsonEnd = out.text().size();
    labelTexts_.push_back(n.label);
    entries_.push_back(e);
  }
  out.text().swap(json_);
}

template <typename Visit>
void RelationTargetListing::forEachMatch(std::optional<std::string_view> prefix, Visit&& visit) const {
  std::string p;
  if (prefix) appendLowered(p, trimUnicodeWhiteSpace(*prefix));
  for (const Entry& e : entries_) {
    bool hit = p.empty();
    size_t at = e.keyBegin;
    for (int k = 0; k < 4 && !hit; ++k) {
      // The length test keeps a match inside one key: "shop.ordero" has 11 bytes and must not
      // match the 10-byte key "shop.order" by running into the "order" stored after it.
      hit = e.keyLength[k] >= p.size() && std::string_view(keys_).substr(at, p.size()) == p;
      at += e.keyLength[k];
    }
    if (hit) visit(static_cast<size_t>(&e - entries_.data()));
  }
}

std::vector<std::string_view> RelationTargetListing::labels(std::optional<std::string_view> prefix) const {
  std::vector<std::string_view> out;
  forEachMatch(prefix, [&](size_t i) { out.push_back(labelTexts_[i]); });
  return out;
}

std::string RelationTargetListing::json(std::optional<std::string_view> prefix) const {
  std::string out;
  // Without a prefix the stored body is already the answer and needs only its two brackets.
  if (!prefix || trimUnicodeWhiteSpace(*prefix).empty()) {
    out.reserve(json_.size() + 2);
    out.push_back('[');
    out.append(json_);
    out.push_back(']');
    return out;
  }
  out.push_back('[');
  forEachMatch(prefix, [&](size_t i) {
    const Entry& e = entries_[i];
    if (out.size() > 1) out.push_back(',');
    out.append(json_, e.jsonBegin, e.jsonEnd - e.jsonBegin);
  });
  out.push_back(']');
  return out;
}

std::shared_ptr<const RelationTargetListing> relationTargetListingFor(const engine::NativeState& state) {
  return state.derived.get<const RelationTargetListing>(
      [&] { return std::make_shared<const RelationTargetListing>(state.graph); });
}

}  // namespace ormsight
