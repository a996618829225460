#include "static_index/resolver/resolver.h"

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "support/task_pool.h"

namespace ormsight {

namespace {

// A (module, name) pair of views. Views point into texts that stay put for the whole
// resolution: module facts are not touched while the tables live, and expanded models are
// kept in a deque until the end.
struct NameKey {
  std::string_view module;
  std::string_view name;
  bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
  size_t operator()(const NameKey& k) const noexcept {
    size_t h = std::hash<std::string_view>{}(k.module);
    return h ^ (std::hash<std::string_view>{}(k.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

using NameSet = std::unordered_set<std::string_view>;

std::string_view lastSegment(std::string_view text) {
  size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

std::string_view upToFirstDot(std::string_view text) {
  size_t dot = text.find('.');
  return dot == std::string_view::npos ? text : text.substr(0, dot);
}

// ---- model expansion ------------------------------------------------------------------------

class Expander {
 public:
  explicit Expander(const StaticIndex& index) : index_(index) {}

  // Returns the expanded models in the order found, each with the position of the module
  // that receives it.
  std::deque<std::pair<size_t, ModelCandidate>> run() {
    fillTables();
    for (const ModelCandidate& c : index_.modelCandidates) {
      for (const NameKey& use : aliasWalk({c.module, c.objectName})) imported_[use.module].insert(use.name);
    }
    // The queue starts with the modules that import at least one model name, in ascending
    // module-name order (bytewise), so the result does not depend on hash-table order. A
    // module is processed once; a base that becomes visible there later is not revisited.
    std::vector<std::string_view> first;
    first.reserve(imported_.size());
    for (const auto& [module, names] : imported_) first.push_back(module);
    std::sort(first.begin(), first.end());
    std::deque<std::string_view> queue(first.begin(), first.end());

    while (!queue.empty()) {
      std::string_view m = queue.front();
      queue.pop_front();
      if (!visited_.insert(m).second) continue;
      auto pos = moduleIndex_.find(m);
      if (pos == moduleIndex_.end()) continue;
      expandModule(pos->second, m, queue);
    }
    return std::move(expanded_);
  }

 private:
  void fillTables() {
    size_t bindings = 0;
    for (const ModuleFacts& mod : index_.modules) bindings += mod.importBindings.size();
    known_.reserve(index_.modelCandidates.size() * 2);
    defined_.reserve(index_.modules.size());
    importUsers_.reserve(bindings);
    starImporters_.reserve(index_.modules.size());
    moduleIndex_.reserve(index_.modules.size());
    imported_.reserve(index_.modules.size());
    visited_.reserve(index_.modules.size());
    for (const ModelCandidate& c : index_.modelCandidates) {
      known_.insert({c.module, c.objectName});
      defined_[c.module].insert(c.objectName);
    }
    for (size_t i = 0; i < index_.modules.size(); ++i) {
      const ModuleFacts& mod = index_.modules[i];
      moduleIndex_.insert_or_assign(std::string_view(mod.moduleName), i);
      for (const ImportBinding& b : mod.importBindings) {
        if (b.isStar) {
          starImporters_[b.module].push_back(mod.moduleName);
        } else if (b.symbol) {
          importUsers_[{b.module, *b.symbol}].push_back({mod.moduleName, b.alias});
        }
      }
    }
  }

  // The (module, local name) pairs under which the class (m, n) can be named elsewhere:
  // names travel along chains of star imports, and every module on such a chain lends the
  // name to the modules that import it by name (one step, not followed further). The result
  // lives in a buffer reused by the next walk.
  const std::vector<NameKey>& aliasWalk(NameKey start) {
    walkResult_.clear();
    walkStack_.assign(1, start);
    walkSeen_.clear();
    walkSeenSet_.clear();
    while (!walkStack_.empty()) {
      NameKey cur = walkStack_.back();
      walkStack_.pop_back();
      if (!markSeen(cur)) continue;
      if (auto users = importUsers_.find(cur); users != importUsers_.end()) {
        walkResult_.insert(walkResult_.end(), users->second.begin(), users->second.end());
      }
      if (auto stars = starImporters_.find(cur.module); stars != starImporters_.end()) {
        for (std::string_view s : stars->second) {
          walkResult_.push_back({s, cur.name});
          walkStack_.push_back({s, cur.name});
        }
      }
    }
    return walkResult_;
  }

  // Star chains are usually short, where a linear scan beats hashing; a module star-imported
  // by very many others switches the walk to a hash set so it stays linear.
  bool markSeen(NameKey key) {
    if (walkSeenSet_.empty()) {
      if (std::find(walkSeen_.begin(), walkSeen_.end(), key) != walkSeen_.end()) return false;
      walkSeen_.push_back(key);
      if (walkSeen_.size() > 32) walkSeenSet_.insert(walkSeen_.begin(), walkSeen_.end());
      return true;
    }
    return walkSeenSet_.insert(key).second;
  }

  static bool contains(const NameSet* set, std::string_view name) { return set && set->count(name) > 0; }

  void expandModule(size_t position, std::string_view m, std::deque<std::string_view>& queue) {
    const ModuleFacts& mod = index_.modules[position];
    const NameSet* defined = nullptr;
    const NameSet* imported = nullptr;
    if (auto d = defined_.find(m); d != defined_.end()) defined = &d->second;
    if (auto im = imported_.find(m); im != imported_.end()) imported = &im->second;
    bool anyVisible = (defined && !defined->empty()) || (imported && !imported->empty());
    if (!anyVisible) return;

    // Collect first: what this module's classes see is fixed before any of them is added.
    std::vector<const ClassBaseRefs*> matches;
    for (const ClassBaseRefs& cls : mod.classBaseRefs) {
      if (known_.count({m, cls.className})) continue;
      for (const std::string& base : cls.baseRefs) {
        std::string_view last = lastSegment(base);
        if (contains(defined, base) || contains(imported, base) || contains(defined, last) ||
            contains(imported, last)) {
          matches.push_back(&cls);
          break;
        }
      }
    }

    std::string_view appLabel = upToFirstDot(m);
    for (const ClassBaseRefs* cls : matches) {
      ModelCandidate c;
      c.appLabel = std::string(appLabel);
      c.objectName = cls->className;
      c.label = c.appLabel + "." + cls->className;
      c.module = mod.moduleName;
      c.filePath = mod.filePath;
      c.baseClassRefs = cls->baseRefs;
      c.source = "static";
      expanded_.emplace_back(position, std::move(c));
      known_.insert({m, cls->className});
      for (const NameKey& use : aliasWalk({m, cls->className})) {
        imported_[use.module].insert(use.name);
        if (!visited_.count(use.module)) queue.push_back(use.module);
      }
    }
  }

  const StaticIndex& index_;
  std::unordered_set<NameKey, NameKeyHash> known_;
  std::unordered_map<std::string_view, NameSet> defined_;
  std::unordered_map<NameKey, std::vector<NameKey>, NameKeyHash> importUsers_;
  std::unordered_map<std::string_view, std::vector<std::string_view>> starImporters_;
  std::unordered_map<std::string_view, NameSet> imported_;
  std::unordered_map<std::string_view, size_t> moduleIndex_;
  NameSet visited_;
  std::deque<std::pair<size_t, ModelCandidate>> expanded_;
  std::vector<NameKey> walkResult_, walkStack_, walkSeen_;
  std::unordered_set<NameKey, NameKeyHash> walkSeenSet_;
};

// ---- field passes ---------------------------------------------------------------------------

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
    if (auto local = firstInModule_.find({p.modelModule, last}); local != firstInModule_.end()) {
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

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

FieldEntry forwardEntry(const PendingField& p, const ModuleFacts& holder, const TargetResolver& targets) {
  FieldEntry f;
  f.modelLabel = p.modelLabel;
  f.name = p.name;
  f.filePath = p.filePath;
  f.line = p.line;
  f.column = p.column;
  f.fieldKind = p.fieldKind;
  f.isRelation = p.isRelation;
  if (p.isRelation) {
    f.relationDirection = "forward";
    f.relatedModelLabel = targets.resolve(p, holder);
  }
  f.declaredModelLabel = p.relatedModelRefValue;
  f.relatedName = p.relatedName;
  f.relatedQueryName = p.relatedQueryName;
  f.source = "static";
  return f;
}

// Appends one entry per pending field, modules in order. Entries are built in place at the
// end of the (reserved) list: building them elsewhere first would cost a second pass over
// tens of megabytes, more than the work itself.
void forwardPass(StaticIndex& index) {
  TargetResolver targets(index);
  for (const ModuleFacts& mod : index.modules) {
    for (const PendingField& p : mod.pendingFields) index.fields.push_back(forwardEntry(p, mod, targets));
  }
}

// The reverse entry a forward entry produces, if any.
std::optional<FieldEntry> reverseEntry(const FieldEntry& f,
                                       const std::unordered_map<std::string_view, const ModelCandidate*>& byLabel) {
  if (!f.leadsToModel()) return std::nullopt;
  auto declaring = byLabel.find(f.modelLabel);
  if (declaring == byLabel.end()) return std::nullopt;
  std::string name;
  if (f.relatedName) {
    if (!f.relatedName->empty() && f.relatedName->back() == '+') return std::nullopt;
    name = *f.relatedName;
  } else {
    name = asciiLower(declaring->second->objectName);
    if (f.fieldKind != "OneToOneField") name += "_set";
  }
  FieldEntry r;
  r.modelLabel = *f.relatedModelLabel;
  r.name = std::move(name);
  r.filePath = f.filePath;
  r.line = f.line;
  r.column = f.column;
  r.fieldKind = "reverse_" + f.fieldKind;
  r.isRelation = true;
  r.relationDirection = "reverse";
  r.relatedModelLabel = f.modelLabel;
  r.declaredModelLabel = f.modelLabel;
  r.relatedName = f.relatedName;
  r.relatedQueryName = f.relatedQueryName;
  r.source = "static";
  return r;
}

// Appends the reverse entries in the order of the forward entries that produce them. Chunks
// of forward entries are turned into reverse entries on the task pool, then appended in
// chunk order.
void reversePass(StaticIndex& index) {
  std::unordered_map<std::string_view, const ModelCandidate*> byLabel;
  byLabel.reserve(index.modelCandidates.size());
  for (const ModelCandidate& c : index.modelCandidates) byLabel.insert_or_assign(std::string_view(c.label), &c);

  constexpr size_t kChunk = 2048;
  const size_t forwardCount = index.fields.size();
  std::vector<std::vector<FieldEntry>> chunks((forwardCount + kChunk - 1) / kChunk);
  TaskPool::instance().parallelFor(chunks.size(), [&](size_t c) {
    const size_t end = std::min(forwardCount, (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) {
      if (auto r = reverseEntry(index.fields[i], byLabel)) chunks[c].push_back(std::move(*r));
    }
  });
  size_t total = forwardCount;
  for (const auto& chunk : chunks) total += chunk.size();
  index.fields.reserve(total);
  for (auto& chunk : chunks) std::move(chunk.begin(), chunk.end(), std::back_inserter(index.fields));
}

}  // namespace

ResolveCounts resolveStaticIndex(StaticIndex& index) {
  ResolveCounts counts;
  counts.directModelCount = static_cast<uint32_t>(index.modelCandidates.size());

  std::deque<std::pair<size_t, ModelCandidate>> expanded = Expander(index).run();
  index.modelCandidates.reserve(index.modelCandidates.size() + expanded.size());
  for (auto& [position, candidate] : expanded) {
    index.modules[position].modelCandidates.push_back(candidate);
    index.modelCandidates.push_back(std::move(candidate));
  }

  // Room for every forward entry and a reverse entry per relation, allocated once.
  size_t pending = 0, relations = 0;
  for (const ModuleFacts& mod : index.modules) {
    pending += mod.pendingFields.size();
    for (const PendingField& p : mod.pendingFields) relations += p.isRelation ? 1 : 0;
  }
  index.fields = std::vector<FieldEntry>();
  index.fields.reserve(pending + relations);
  forwardPass(index);
  reversePass(index);

  counts.modelCount = static_cast<uint32_t>(index.modelCandidates.size());
  counts.expandedModelCount =
      counts.modelCount > counts.directModelCount ? counts.modelCount - counts.directModelCount : 0;
  return counts;
}

}  // namespace ormsight
