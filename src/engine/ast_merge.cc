#include "engine/ast_merge.h"

#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace ormsight::engine {

namespace {

struct Location {
  const std::string* filePath;
  uint32_t line;
  uint32_t column;
};

struct KeyHash {
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Joins texts with a separator that cannot occur in labels or names (a zero byte).
std::string key2(std::string_view a, std::string_view b) {
  std::string k;
  k.reserve(a.size() + b.size() + 1);
  k.append(a).push_back('\0');
  k.append(b);
  return k;
}

std::string key3(std::string_view a, std::string_view b, std::string_view c) {
  std::string k = key2(a, b);
  k.push_back('\0');
  k.append(c);
  return k;
}

void setLocation(FieldEntry& q, const Location& at) {
  q.filePath = *at.filePath;
  q.line = at.line;
  q.column = at.column;
}

}  // namespace

void mergeAstModules(NativeState& state, StaticIndex&& fresh) {
  StaticIndex& index = state.index;
  index.modules = std::move(fresh.modules);
  index.methods = std::move(fresh.methods);

  std::unordered_map<std::string_view, const ModelCandidate*, KeyHash> newCandidates;
  newCandidates.reserve(fresh.modelCandidates.size());
  for (const ModelCandidate& c : fresh.modelCandidates) newCandidates[c.label] = &c;

  for (ModelCandidate& m : index.modelCandidates) {
    auto it = newCandidates.find(m.label);
    if (it == newCandidates.end() || it->second->filePath.empty()) continue;
    const ModelCandidate& c = *it->second;
    m.filePath = c.filePath;
    m.line = c.line;
    m.column = c.column;
    m.module = c.module;
    m.isAbstract = c.isAbstract;
    m.baseClassRefs = c.baseClassRefs;
  }

  std::unordered_map<std::string_view, Location, KeyHash> modelLocations;
  for (const ModelCandidate& m : index.modelCandidates) {
    if (!m.filePath.empty()) modelLocations[m.label] = Location{&m.filePath, m.line, m.column};
  }

  std::unordered_set<std::string> aliasTriples;
  std::unordered_map<std::string, const FieldEntry*> newFields;
  newFields.reserve(fresh.fields.size());
  for (const FieldEntry& f : fresh.fields) {
    if (f.relatedModelLabel && f.relatedQueryName && !f.relatedQueryName->empty()) {
      aliasTriples.insert(key3(*f.relatedModelLabel, f.modelLabel, *f.relatedQueryName));
    }
    newFields[key2(f.modelLabel, f.name)] = &f;
  }

  // The location of the new field (model, name) when it has one.
  auto fieldLocation = [&](const std::string& model, std::string_view name) -> std::optional<Location> {
    auto it = newFields.find(key2(model, name));
    if (it == newFields.end() || it->second->filePath.empty()) return std::nullopt;
    const FieldEntry& f = *it->second;
    return Location{&f.filePath, f.line, f.column};
  };
  auto modelLocation = [&](const std::string& model) -> std::optional<Location> {
    auto it = modelLocations.find(model);
    if (it == modelLocations.end()) return std::nullopt;
    return it->second;
  };

  for (FieldEntry& q : index.fields) {
    auto match = newFields.find(key2(q.modelLabel, q.name));
    if (match != newFields.end()) {
      const FieldEntry& f = *match->second;
      if (!f.filePath.empty()) {
        q.filePath = f.filePath;
        q.line = f.line;
        q.column = f.column;
      }
      if (!q.relatedName && f.relatedName) q.relatedName = f.relatedName;
      if (!q.relatedQueryName && f.relatedQueryName) q.relatedQueryName = f.relatedQueryName;
    } else if (q.filePath.empty()) {
      std::optional<Location> at;
      const std::string_view name = q.name;
      if (name == "pk") {
        at = fieldLocation(q.modelLabel, "id");
        if (!at) at = modelLocation(q.modelLabel);
      } else if (name.size() >= 3 && name.substr(name.size() - 3) == "_id") {
        at = fieldLocation(q.modelLabel, name.substr(0, name.size() - 3));
        if (!at) at = modelLocation(q.modelLabel);
      } else if (name == "id") {
        at = modelLocation(q.modelLabel);
      }
      if (at) setLocation(q, *at);
    }
    if (q.relationDirection && *q.relationDirection == "reverse" &&
        aliasTriples.count(key3(q.modelLabel, q.relatedModelLabel ? *q.relatedModelLabel : std::string(), q.name))) {
      q.source = "related_query_alias";
    }
  }

  state.graph = buildModelGraph(index);
}

}  // namespace ormsight::engine
