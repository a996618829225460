// The export table cache: export tables (and the module-name lookup) computed for the module
// list currently installed, behind their own mutex. The mutex is held only to look up and to
// store, never while a table is computed; a cache whose lock was poisoned is bypassed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "static_index/module_facts.h"
#include "support/text_hash.h"

namespace ormsight {

// The module list a question is asked against. Its generation and identity (address and
// length of the list) key the cache, so tables built for another list are never returned.
struct ModuleListRef {
  const std::vector<ModuleFacts>& modules;
  uint64_t generation = 0;
};

struct ExportTable;  // export_origins_table.h
class ModuleLookup;  // module_lookup.h

class ExportTableCache {
 public:
  ExportTableCache() = default;
  ExportTableCache(const ExportTableCache&) = delete;
  ExportTableCache& operator=(const ExportTableCache&) = delete;

  // The table stored for `module` under `list`, or null.
  std::shared_ptr<const ExportTable> findTable(ModuleListRef list, std::string_view module);
  // Stores `table` under `list`, replacing a table stored meanwhile; tables of any other list
  // are dropped first, so the cache only ever holds tables of one list.
  void storeTable(ModuleListRef list, std::string_view module, std::shared_ptr<const ExportTable> table);

  std::shared_ptr<const ModuleLookup> findLookup(ModuleListRef list);
  void storeLookup(ModuleListRef list, std::shared_ptr<const ModuleLookup> lookup);

  // Empties the cache (the state it was built from changed or went away).
  void clear();

  // Number of tables held, for tests and benchmarks.
  size_t tableCount();

  // What an exception escaping a locked section does: from then on the cache is bypassed.
  void poison() { poisoned_.store(true, std::memory_order_relaxed); }
  bool poisoned() const { return poisoned_.load(std::memory_order_relaxed); }

 private:
  struct Key {
    uint64_t generation = 0;
    const void* modules = nullptr;
    size_t count = 0;
    bool operator==(const Key&) const = default;
  };
  static Key keyOf(ModuleListRef list) {
    return Key{list.generation, list.modules.data(), list.modules.size()};
  }
  std::mutex mu_;
  std::atomic<bool> poisoned_{false};
  bool hasKey_ = false;
  Key key_;
  std::unordered_map<std::string, std::shared_ptr<const ExportTable>, TextHash, std::equal_to<>> tables_;
  std::shared_ptr<const ModuleLookup> lookup_;
};

}  // namespace ormsight
