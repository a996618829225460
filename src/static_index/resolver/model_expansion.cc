// Model expansion: a class whose base names a known model, as its module sees that name
// (defined there, imported by name, or reached through star imports), becomes a model too.

#include <algorithm>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "static_index/resolver/name_key.h"
#include "static_index/resolver/passes.h"
#include "support/task_pool.h"

namespace ormsight::resolver {

namespace {

using NameSet = std::unordered_set<std::string_view>;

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
  // The tables drawn from the candidates and those drawn from the modules' imports share
  // nothing, so they are filled side by side on the task pool.
  void fillTables() {
    imported_.reserve(index_.modules.size());
    visited_.reserve(index_.modules.size());
    TaskPool::instance().parallelFor(2, [&](size_t task) {
      if (task == 0) {
        known_.reserve(index_.modelCandidates.size() * 2);
        defined_.reserve(index_.modules.size());
        for (const ModelCandidate& c : index_.modelCandidates) {
          known_.insert({c.module, c.objectName});
          defined_[c.module].insert(c.objectName);
        }
        return;
      }
      size_t bindings = 0;
      for (const ModuleFacts& mod : index_.modules) bindings += mod.importBindings.size();
      importUsers_.reserve(bindings);
      starImporters_.reserve(index_.modules.size());
      moduleIndex_.reserve(index_.modules.size());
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
    });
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
      c.source = RecordSource::Static;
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

}  // namespace

void expandModels(StaticIndex& index) {
  // Expanded models stay in the deque until the walk is over: its tables hold views of them.
  std::deque<std::pair<size_t, ModelCandidate>> expanded = Expander(index).run();
  index.modelCandidates.reserve(index.modelCandidates.size() + expanded.size());
  for (auto& [position, candidate] : expanded) {
    index.modules[position].modelCandidates.push_back(candidate);
    index.modelCandidates.push_back(std::move(candidate));
  }
}

}  // namespace ormsight::resolver
