#include "features/relation_targets.h"

#include <algorithm>
#include <numeric>

#include "features/unicode_whitespace.h"
#include "support/json_writer.h"

namespace ormsight {

namespace {

RelationTargetResolution failed(std::string_view reason) {
  RelationTargetResolution r;
  r.reason = reason;
  return r;
}

RelationTargetResolution matched(std::string_view matchKind, const ModelNode& node) {
  RelationTargetResolution r;
  r.resolved = true;
  r.matchKind = matchKind;
  r.target = &node;
  return r;
}

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string asciiLowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiLower(c);
  return out;
}

// True when `lowerPrefix` (already lowered) starts `text` once `text` is ASCII-lowered.
bool startsWithLowered(std::string_view text, std::string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i)
    if (asciiLower(text[i]) != lowerPrefix[i]) return false;
  return true;
}

void writeNames(JsonWriter& out, const std::vector<std::string>& names) {
  out.beginArray();
  for (const std::string& n : names) out.string(n);
  out.endArray();
}

void writeOptionalNumber(JsonWriter& out, const std::optional<uint32_t>& n) {
  n ? out.number(uint64_t{*n}) : out.null();
}

// A node always carries a file path (empty for models restored without sources), so it is
// written as a string, never null.
void writeTargetInTableOrder(JsonWriter& out, const ModelNode& n) {
  out.beginObject();
  out.key("appLabel");
  out.string(n.appLabel);
  out.key("objectName");
  out.string(n.objectName);
  out.key("label");
  out.string(n.label);
  out.key("module");
  out.string(n.module);
  out.key("importPath");
  out.string(n.importPath);
  out.key("source");
  out.string("static");
  out.key("fieldNames");
  writeNames(out, n.fieldNames);
  out.key("relationNames");
  writeNames(out, n.relationNames);
  out.key("reverseRelationNames");
  writeNames(out, n.reverseRelationNames);
  out.key("managerNames");
  writeNames(out, n.managerNames);
  out.key("filePath");
  out.string(n.filePath);
  out.key("line");
  writeOptionalNumber(out, n.line);
  out.key("column");
  writeOptionalNumber(out, n.column);
  out.endObject();
}

void writeTargetInKeyOrder(JsonWriter& out, const ModelNode& n) {
  out.beginObject();
  out.key("appLabel");
  out.string(n.appLabel);
  out.key("column");
  writeOptionalNumber(out, n.column);
  out.key("fieldNames");
  writeNames(out, n.fieldNames);
  out.key("filePath");
  out.string(n.filePath);
  out.key("importPath");
  out.string(n.importPath);
  out.key("label");
  out.string(n.label);
  out.key("line");
  writeOptionalNumber(out, n.line);
  out.key("managerNames");
  writeNames(out, n.managerNames);
  out.key("module");
  out.string(n.module);
  out.key("objectName");
  out.string(n.objectName);
  out.key("relationNames");
  writeNames(out, n.relationNames);
  out.key("reverseRelationNames");
  writeNames(out, n.reverseRelationNames);
  out.key("source");
  out.string("static");
  out.endObject();
}

}  // namespace

RelationTargetResolution resolveRelationTarget(const ModelGraph& graph, std::string_view value) {
  const std::string_view v = trimUnicodeWhiteSpace(value);
  if (v == "self") return failed("self_requires_context");
  if (v.empty()) return failed("empty");
  if (auto it = graph.modelsByLabel.find(v); it != graph.modelsByLabel.end())
    return matched("exact_label", it->second);
  if (auto path = graph.labelByImportPath.find(v); path != graph.labelByImportPath.end()) {
    if (auto it = graph.modelsByLabel.find(path->second); it != graph.modelsByLabel.end())
      return matched("exact_import_path", it->second);
  }
  if (v.find('.') != std::string_view::npos) return failed("not_found");
  auto names = graph.labelsByObjectName.find(v);
  if (names == graph.labelsByObjectName.end()) return failed("not_found");
  std::vector<const ModelNode*> nodes;
  for (const std::string& label : names->second)
    if (auto it = graph.modelsByLabel.find(label); it != graph.modelsByLabel.end()) nodes.push_back(&it->second);
  if (nodes.empty()) return failed("not_found");
  if (nodes.size() == 1) return matched("unique_object_name", *nodes.front());
  RelationTargetResolution r = failed("ambiguous_object_name");
  r.candidates = std::move(nodes);
  return r;
}

std::vector<const ModelNode*> listRelationTargets(const ModelGraph& graph, std::optional<std::string_view> prefix) {
  const std::string p = asciiLowered(prefix ? trimUnicodeWhiteSpace(*prefix) : std::string_view());
  std::vector<const ModelNode*> kept;
  kept.reserve(graph.modelsByLabel.size());
  for (const auto& [label, node] : graph.modelsByLabel) {
    if (p.empty() || startsWithLowered(node.label, p) || startsWithLowered(node.objectName, p) ||
        startsWithLowered(node.module, p) || startsWithLowered(node.importPath, p))
      kept.push_back(&node);
  }
  // Labels are unique map keys already in byte order, so lowering changes the order only where
  // upper-case letters meet others; sort positions by lowered label, keeping map order on ties.
  std::vector<std::string> lowered;
  lowered.reserve(kept.size());
  for (const ModelNode* n : kept) lowered.push_back(asciiLowered(n->label));
  std::vector<uint32_t> order(kept.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return lowered[a] < lowered[b]; });
  std::vector<const ModelNode*> sorted;
  sorted.reserve(kept.size());
  for (uint32_t i : order) sorted.push_back(kept[i]);
  return sorted;
}

std::string resolveRelationTargetJson(const ModelGraph& graph, std::string_view value) {
  const RelationTargetResolution r = resolveRelationTarget(graph, value);
  JsonWriter out;
  out.beginObject();
  if (r.resolved) {
    out.key("matchKind");
    out.string(r.matchKind);
    out.key("resolved");
    out.boolean(true);
    out.key("target");
    writeTargetInKeyOrder(out, *r.target);
  } else {
    if (!r.candidates.empty()) {
      out.key("candidates");
      out.beginArray();
      for (const ModelNode* n : r.candidates) writeTargetInKeyOrder(out, *n);
      out.endArray();
    }
    out.key("reason");
    out.string(r.reason);
    out.key("resolved");
    out.boolean(false);
  }
  out.endObject();
  return out.take();
}

std::string listRelationTargetsJson(const ModelGraph& graph, std::optional<std::string_view> prefix) {
  const std::vector<const ModelNode*> nodes = listRelationTargets(graph, prefix);
  JsonWriter out;
  out.text().reserve(2 + nodes.size() * 512);
  out.beginArray();
  for (const ModelNode* n : nodes) writeTargetInTableOrder(out, *n);
  out.endArray();
  return out.take();
}

}  // namespace ormsight
