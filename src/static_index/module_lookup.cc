/*
 * Answers module queries by name through a hash index kept in a cache, so repeated questions about
 * one list skip the linear scan. The index holds positions, not pointers, and find checks a hit
 * against the list it is given, scanning when the two disagree.
 */
#include "static_index/module_lookup.h"

#include "support/json_writer.h"

namespace ormsight {

const ModuleFacts* findModuleFacts(const std::vector<ModuleFacts>& modules, std::string_view name) {
  for (const ModuleFacts& facts : modules) {
    if (facts.moduleName == name) return &facts;
  }
  return nullptr;
}

ModuleLookup::ModuleLookup(const std::vector<ModuleFacts>& modules) {
  first_.reserve(modules.size());
  // A list too long for 32-bit positions gets an empty index: indexed_ is then 0, which differs
  // from the list's length, so find scans instead of reporting a miss.
  indexed_ = modules.size() <= UINT32_MAX ? modules.size() : 0;
  for (size_t i = 0; i < indexed_; ++i) {
    first_.try_emplace(modules[i].moduleName, static_cast<uint32_t>(i));  // first one wins
  }
}

const ModuleFacts* ModuleLookup::find(const std::vector<ModuleFacts>& modules, std::string_view name) const {
  auto it = first_.find(name);
  if (it == first_.end()) {
    // Only trust a miss when the index covers the whole list.
    return indexed_ == modules.size() ? nullptr : findModuleFacts(modules, name);
  }
  if (it->second < modules.size() && modules[it->second].moduleName == name) return &modules[it->second];
  return findModuleFacts(modules, name);
}

std::shared_ptr<const ModuleLookup> moduleLookupFor(ModuleListRef list, ExportTableCache& cache) {
  if (auto found = cache.findLookup(list)) return found;
  auto built = std::make_shared<const ModuleLookup>(list.modules);
  cache.storeLookup(list, built);
  return built;
}

std::string resolveModuleJson(ModuleListRef list, std::string_view moduleName, ExportTableCache& cache) {
  if (list.modules.empty()) return "null";
  // The result points into list.modules, not into the lookup, so it stays valid after the shared
  // pointer is dropped at the end of this statement.
  const ModuleFacts* facts = moduleLookupFor(list, cache)->find(list.modules, moduleName);
  JsonWriter w;
  w.beginObject();
  w.key("requestedModule");
  w.string(moduleName);
  w.key("resolved");
  w.boolean(facts != nullptr);
  w.key("filePath");
  facts ? w.string(facts->filePath) : w.null();
  w.key("line");
  facts ? w.number(1u) : w.null();
  w.key("column");
  facts ? w.number(1u) : w.null();
  w.endObject();
  return w.take();
}

}  // namespace ormsight
