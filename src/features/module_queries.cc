/*
 * Answers module and export-origin queries for a native state by handing its module list,
 * generation and export table cache to the overloads that take them separately.
 */
#include "features/module_queries.h"

#include <memory>

#include "static_index/export_origins.h"
#include "static_index/module_lookup.h"

namespace ormsight {

ModuleListRef moduleListOf(const engine::NativeState& state) {
  return ModuleListRef{state.index.modules, state.generation};
}

ExportTableCache& exportTableCacheOf(const engine::NativeState& state) {
  return *state.derived.get<ExportTableCache>([] { return std::make_shared<ExportTableCache>(); });
}

std::string resolveModuleJson(const engine::NativeState& state, std::string_view moduleName) {
  // This test must stay ahead of exportTableCacheOf, which would create the cache.
  if (state.index.modules.empty()) return "null";
  // The ModuleListRef argument selects the other overload, so this is not recursion.
  return resolveModuleJson(moduleListOf(state), moduleName, exportTableCacheOf(state));
}

std::string resolveExportOriginJson(const engine::NativeState& state, std::string_view moduleName,
                                    std::string_view symbolName) {
  if (state.index.modules.empty()) return "null";
  return resolveExportOriginJson(moduleListOf(state), moduleName, symbolName, exportTableCacheOf(state));
}

}  // namespace ormsight
