// The module and export-origin queries over a native state. Export tables (and the module
// name lookup) are kept in the state's own ExportTableCache, derived data built on the first
// such query and freed with the state.
#pragma once

#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "static_index/export_origins_cache.h"

namespace ormsight {

// The state's module list as the export-origin code takes it.
ModuleListRef moduleListOf(const engine::NativeState& state);

// The state's export table cache; valid while the caller holds the shared side of the lock.
ExportTableCache& exportTableCacheOf(const engine::NativeState& state);

// resolveModuleJson and resolveExportOriginJson (static_index/) over the state. A state
// restored from a surface index has no module facts: both answer the JSON value null without
// making the cache.
std::string resolveModuleJson(const engine::NativeState& state, std::string_view moduleName);
std::string resolveExportOriginJson(const engine::NativeState& state, std::string_view moduleName,
                                    std::string_view symbolName);

}  // namespace ormsight
