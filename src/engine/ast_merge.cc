#include "engine/ast_merge.h"

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ormsight::engine {

namespace {

struct Location {
  const std::string* filePath;
  uint32_t line;
  uint32_t column;
};

size_t mix(size_t h, std::string_view s) {
  return h ^ (std::hash<std::string_view>()(s) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// (model label, name): looked up with views of the state's entries, so no key is built.
using Pair = std::pair<std::string_view, std::string_view>;
struct PairHash {
  size_t operator()(const Pair& p) const { return mix(std::hash<std::string_view>()(p.first), p.second); }
};

struct Triple {
  std::string_view a, b, c;
  bool operator==(const Triple&) const = default;
};
struct TripleHash {
  size_t operator()(const Triple& t) const { return mix(mix(std::hash<std::string_view>()(t.a), t.b), t.c); }
};

void setLocation(FieldEntry& q, const Location& at) {
  q.filePath = *at.filePath;
  q.line = at.line;
  q.column = at.column;
}

}  // namespace

struct MergeSources::Tables {
  std::unordered_map<std::string_view, const ModelCandidate*> newCandidates;  // last one wins
  std::unordered_set<Triple, TripleHash> aliasTriples;
  std::unordered_map<Pair, const FieldEntry*, PairHash> newFields;  // last one wins

  // The location of the new field (model, name) when it has one.
  std::optional<Location> fieldLocation(std::string_view model, std::string_view name) const {
    auto it = newFields.find({model, name});
    if (it == newFields.end() || it->second->filePath.empty()) return std::nullopt;
    const FieldEntry& f = *it->second;
    return Location{&f.filePath, f.line, f.column};
  }
};

MergeSources::MergeSources(const StaticIndex& fresh) : tables_(std::make_unique<Tables>()) {
  Tables& t = *tables_;
  t.newCandidates.reserve(fresh.modelCandidates.size());
  for (const ModelCandidate& c : fresh.modelCandidates) t.newCandidates[c.label] = &c;
  t.newFields.reserve(fresh.fields.size());
  for (const FieldEntry& f : fresh.fields) {
    if (f.relatedModelLabel && f.relatedQueryName && !f.relatedQueryName->empty()) {
      t.aliasTriples.insert({*f.relatedModelLabel, f.modelLabel, *f.relatedQueryName});
    }
    t.newFields[{f.modelLabel, f.name}] = &f;
  }
}

MergeSources::~MergeSources() = default;

void applyMerge(NativeState& state, StaticIndex& fresh, const MergeSources& sources) {
  const MergeSources::Tables& t = sources.tables();
  StaticIndex& index = state.index;
  // The new candidates and fields stay where they are: the tables point at them. The replaced
  // modules and methods go to `fresh`, to be freed by the caller once the lock is released.
  index.modules.swap(fresh.modules);
  index.methods.swap(fresh.methods);

  for (ModelCandidate& m : index.modelCandidates) {
    auto it = t.newCandidates.find(m.label);
    if (it == t.newCandidates.end() || it->second->filePath.empty()) continue;
    const ModelCandidate& c = *it->second;
    m.filePath = c.filePath;
    m.line = c.line;
    m.column = c.column;
    m.module = c.module;
    m.isAbstract = c.isAbstract;
    m.baseClassRefs = c.baseClassRefs;
  }

  std::unordered_map<std::string_view, Location> modelLocations;
  for (const ModelCandidate& m : index.modelCandidates) {
    if (!m.filePath.empty()) modelLocations[m.label] = Location{&m.filePath, m.line, m.column};
  }
  auto modelLocation = [&](std::string_view model) -> std::optional<Location> {
    auto it = modelLocations.find(model);
    if (it == modelLocations.end()) return std::nullopt;
    return it->second;
  };

  for (FieldEntry& q : index.fields) {
    auto match = t.newFields.find({q.modelLabel, q.name});
    if (match != t.newFields.end()) {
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
        at = t.fieldLocation(q.modelLabel, "id");
        if (!at) at = modelLocation(q.modelLabel);
      } else if (name.size() >= 3 && name.substr(name.size() - 3) == "_id") {
        at = t.fieldLocation(q.modelLabel, name.substr(0, name.size() - 3));
        if (!at) at = modelLocation(q.modelLabel);
      } else if (name == "id") {
        at = modelLocation(q.modelLabel);
      }
      if (at) setLocation(q, *at);
    }
    if (q.relationDirection == RelationDirection::Reverse &&
        t.aliasTriples.count({q.modelLabel, q.relatedModelLabel ? std::string_view(*q.relatedModelLabel) : "", q.name})) {
      q.source = RecordSource::RelatedQueryAlias;
    }
  }

  // Only the models' locations and modules changed for the graph: no entry was added or
  // relabelled, and its field lists point at the entries just updated.
  refreshModelLocations(state.graph, index);
  // Each kind of derived data reads something changed above (module facts, methods,
  // locations, related names, query-name marks): all of it is rebuilt on next use.
  state.derived.reset();
}

void mergeAstModules(NativeState& state, StaticIndex&& fresh) {
  const MergeSources sources(fresh);
  applyMerge(state, fresh, sources);
}

}  // namespace ormsight::engine
