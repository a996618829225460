#include "static_index/export_origins_cache.h"

#include <utility>

#include "static_index/export_origins_table.h"
#include "static_index/module_lookup.h"

namespace ormsight {

namespace {
using TableMap = std::unordered_map<std::string, std::shared_ptr<const ExportTable>, TextHash, std::equal_to<>>;
}  // namespace

// Every locked section below catches what it throws (allocation failure while storing):
// a section that could not finish leaves the maps in an unknown state, so the cache is
// poisoned and bypassed from then on, and the query still gets its answer.

std::shared_ptr<const ExportTable> ExportTableCache::findTable(ModuleListRef list, std::string_view module) {
  if (poisoned()) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  if (!hasKey_ || !(key_ == keyOf(list))) return nullptr;
  auto it = tables_.find(module);
  return it == tables_.end() ? nullptr : it->second;
}

void ExportTableCache::storeTable(ModuleListRef list, std::string_view module,
                                  std::shared_ptr<const ExportTable> table) {
  if (poisoned()) return;
  TableMap dropped;
  std::shared_ptr<const ModuleLookup> droppedLookup;
  std::shared_ptr<const ExportTable> replaced;
  {
    std::lock_guard<std::mutex> lock(mu_);
    try {
      const Key key = keyOf(list);
      if (!hasKey_ || !(key_ == key)) {
        dropped.swap(tables_);
        droppedLookup = std::move(lookup_);
        key_ = key;
        hasKey_ = true;
      }
      auto [it, inserted] = tables_.try_emplace(std::string(module));
      if (!inserted) replaced = std::move(it->second);
      it->second = std::move(table);
    } catch (...) {
      poison();
    }
  }
  // Tables of another list are freed here, outside the lock.
}

std::shared_ptr<const ModuleLookup> ExportTableCache::findLookup(ModuleListRef list) {
  if (poisoned()) return nullptr;
  std::lock_guard<std::mutex> lock(mu_);
  if (!hasKey_ || !(key_ == keyOf(list))) return nullptr;
  return lookup_;
}

void ExportTableCache::storeLookup(ModuleListRef list, std::shared_ptr<const ModuleLookup> lookup) {
  if (poisoned()) return;
  TableMap dropped;
  std::shared_ptr<const ModuleLookup> droppedLookup;
  {
    std::lock_guard<std::mutex> lock(mu_);
    const Key key = keyOf(list);
    if (!hasKey_ || !(key_ == key)) {
      dropped.swap(tables_);
      key_ = key;
      hasKey_ = true;
    }
    droppedLookup = std::move(lookup_);
    lookup_ = std::move(lookup);
  }
}

void ExportTableCache::clear() {
  TableMap dropped;
  std::shared_ptr<const ModuleLookup> droppedLookup;
  {
    std::lock_guard<std::mutex> lock(mu_);
    dropped.swap(tables_);
    droppedLookup = std::move(lookup_);
    hasKey_ = false;
    key_ = Key{};
  }
}

size_t ExportTableCache::tableCount() {
  std::lock_guard<std::mutex> lock(mu_);
  return tables_.size();
}

}  // namespace ormsight
