// Finding a module's facts by its dotted name, and the module query built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "static_index/export_origins_cache.h"
#include "static_index/module_facts.h"
#include "support/text_hash.h"

namespace ormsight {

// The first module of a list with a given name. Linear; for one-off questions.
const ModuleFacts* findModuleFacts(const std::vector<ModuleFacts>& modules, std::string_view name);

// An index from module name to the first module of that name in one list.
class ModuleLookup {
 public:
  explicit ModuleLookup(const std::vector<ModuleFacts>& modules);

  // The first module named `name` in `modules`, which must be the list the index was built
  // from (an index that does not match the list falls back to a scan of it).
  const ModuleFacts* find(const std::vector<ModuleFacts>& modules, std::string_view name) const;

 private:
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> first_;
  size_t indexed_ = 0;  // length of the list the index covers
};

// The lookup index of `list`, taken from `cache` or built (and stored) on first use.
std::shared_ptr<const ModuleLookup> moduleLookupFor(ModuleListRef list, ExportTableCache& cache);

// The module query: the JSON value null for an empty list, otherwise
// {requestedModule, resolved, filePath, line, column}.
std::string resolveModuleJson(ModuleListRef list, std::string_view moduleName, ExportTableCache& cache);

}  // namespace ormsight
