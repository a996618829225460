// Where a name that a module exports or binds really comes from: per-module export tables
// (every exported name already resolved through re-exports and star imports), a direct
// resolution for names the table leaves out, and the cache of export tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "static_index/export_origins_cache.h"
#include "static_index/module_facts.h"

namespace ormsight {

// One answer, fields in the order of its JSON form.
struct ExportOrigin {
  std::string requestedModule;
  std::string symbol;
  bool resolved = false;
  std::optional<std::string> originModule;
  std::optional<std::string> originSymbol;
  std::optional<std::string> originFilePath;
  std::optional<uint32_t> originLine;
  std::optional<uint32_t> originColumn;
  std::vector<std::string> viaModules;
  std::string resolutionKind;
};

// Resolves (moduleName, symbolName) to its origin. Always answers: names and modules that
// are not found give the "unresolved" origin. Tables are looked up in and stored to `cache`.
ExportOrigin resolveExportOrigin(ModuleListRef list, std::string_view moduleName,
                                 std::string_view symbolName, ExportTableCache& cache);

// The export table of `moduleName` (built or taken from `cache`), written as ExportOrigin
// records sorted by name. For inspection and tests; queries use resolveExportOrigin.
std::vector<ExportOrigin> exportTableOf(ModuleListRef list, std::string_view moduleName, ExportTableCache& cache);

// Compact JSON of one origin (absent values as null).
std::string exportOriginJson(const ExportOrigin& origin);

// The export-origin query over a state's module list: the JSON value null for an empty
// list, otherwise the origin's JSON.
std::string resolveExportOriginJson(ModuleListRef list, std::string_view moduleName,
                                    std::string_view symbolName, ExportTableCache& cache);

}  // namespace ormsight
