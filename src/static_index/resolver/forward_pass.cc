// The forward pass: one field entry per pending field, with the model its relation names.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "static_index/resolver/name_key.h"
#include "static_index/resolver/passes.h"
#include "support/huge_pages.h"
#include "support/task_pool.h"

namespace ormsight::resolver {

namespace {

class TargetResolver {
 public:
  explicit TargetResolver(const StaticIndex& index) {
    byLabel_.reserve(index.modelCandidates.size());
    byClassName_.reserve(index.modelCandidates.size());
    firstInModule_.reserve(index.modelCandidates.size());
    inModuleList_.reserve(index.modelCandidates.size());
    for (const ModelCandidate& c : index.modelCandidates) {
      byLabel_.insert_or_assign(std::string_view(c.label), &c);
      byClassName_[c.objectName].push_back(&c);
      firstInModule_.try_emplace({c.module, c.objectName}, &c);
    }
    std::unordered_map<std::string_view, size_t> moduleByName;
    moduleByName.reserve(index.modules.size());
    for (size_t i = 0; i < index.modules.size(); ++i) moduleByName.insert_or_assign(index.modules[i].moduleName, i);
    // "The first candidate of that module named N", where the module is the last one carrying
    // its name: one table instead of scanning the module's list per field.
    for (const auto& [name, i] : moduleByName) {
      for (const ModelCandidate& c : index.modules[i].modelCandidates) {
        inModuleList_.try_emplace({name, c.objectName}, c.label);
      }
    }
  }

  std::optional<std::string> resolve(const PendingField& p, const ModuleFacts& holder) const {
    if (!p.relatedModelRefValue) return std::nullopt;
    std::string_view v = *p.relatedModelRefValue;
    if (v == "self") return p.modelLabel;
    if (byLabel_.count(v)) return std::string(v);

    if (size_t lastDot = v.rfind('.'); lastDot != std::string_view::npos) {
      // A dotted reference: the prefix names a module, through an import alias of the
      // declaring module when its first segment is one.
      std::string_view prefix = v.substr(0, lastDot);
      std::string_view name = v.substr(lastDot + 1);
      std::string_view head = upToFirstDot(prefix);
      const ImportBinding* binding = nullptr;
      for (const ImportBinding& b : holder.importBindings) {
        if (!b.isStar && b.alias == head) {
          binding = &b;
          break;
        }
      }
      std::string modulePath;
      if (binding) {
        modulePath = binding->module;
        if (binding->symbol) modulePath.append(".").append(*binding->symbol);
        if (head.size() < prefix.size()) modulePath.append(prefix.substr(head.size()));
      } else {
        modulePath = std::string(prefix);
      }
      if (auto hit = inModuleList_.find({modulePath, name}); hit != inModuleList_.end()) {
        return std::string(hit->second);
      }
      // Otherwise a class name held by exactly one model wins, and several fall to the
      // module rule below: both are what the bare-name rule does with the same last segment.
    }

    std::string_view last = lastSegment(v);
    auto same = byClassName_.find(last);
    if (same == byClassName_.end()) return std::nullopt;
    if (same->second.size() == 1) return same->second.front()->label;
    if (auto local = firstInModule_.find({holder.moduleName, last}); local != firstInModule_.end()) {
      return local->second->label;
    }
    return std::nullopt;
  }

 private:
  std::unordered_map<std::string_view, const ModelCandidate*> byLabel_;
  std::unordered_map<std::string_view, std::vector<const ModelCandidate*>> byClassName_;
  std::unordered_map<NameKey, const ModelCandidate*, NameKeyHash> firstInModule_;
  std::unordered_map<NameKey, std::string_view, NameKeyHash> inModuleList_;
};

// Fills a default-constructed entry in place.
void fillForwardEntry(FieldEntry& f, const PendingField& p, const ModuleFacts& holder, const TargetResolver& targets) {
  f.modelLabel = p.modelLabel;
  f.name = p.name;
  f.filePath = holder.filePath;
  f.line = p.line;
  f.column = p.column;
  f.fieldKind = p.fieldKind;
  f.isRelation = p.isRelation;
  if (p.isRelation) {
    f.relationDirection = RelationDirection::Forward;
    f.relatedModelLabel = targets.resolve(p, holder);
  }
  f.declaredModelLabel = p.relatedModelRefValue;
  f.relatedName = p.relatedName;
  f.relatedQueryName = p.relatedQueryName;
  f.source = RecordSource::Static;
}

}  // namespace

// Entries are built in place in the reserved list, each module's at its own offset, on the
// task pool: the target lookups are read-only, and building entries elsewhere first would
// cost a second pass over tens of megabytes, more than the work itself.
void addForwardEntries(StaticIndex& index) {
  // Room for every forward entry and a reverse entry per relation, allocated once.
  size_t pending = 0, relations = 0;
  std::vector<size_t> offsets;
  offsets.reserve(index.modules.size());
  for (const ModuleFacts& mod : index.modules) {
    offsets.push_back(pending);
    pending += mod.pendingFields.size();
    for (const PendingField& p : mod.pendingFields) relations += p.isRelation ? 1 : 0;
  }
  index.fields = std::vector<FieldEntry>();
  reserveOnHugePages(index.fields, pending + relations);

  // Constructing the slots touches tens of megabytes of fresh memory, the lookup tables are
  // built from other members of the index: the two go side by side.
  std::optional<TargetResolver> resolver;
  TaskPool::instance().parallelFor(2, [&](size_t task) {
    if (task == 0) {
      index.fields.resize(pending);
    } else {
      resolver.emplace(index);
    }
  });
  const TargetResolver& targets = *resolver;
  TaskPool::instance().parallelFor(index.modules.size(), [&](size_t m) {
    const ModuleFacts& mod = index.modules[m];
    FieldEntry* out = index.fields.data() + offsets[m];
    for (const PendingField& p : mod.pendingFields) fillForwardEntry(*out++, p, mod, targets);
  });
}

}  // namespace ormsight::resolver
