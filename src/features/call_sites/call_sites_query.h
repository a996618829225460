// The call-site queries over an installed state: nativeOrmCallSites (the ORM call sites of one
// module, parsed with full detail on demand) and nativeOrmContextAt (what an editor position
// stands in, also in text that does not parse).
//
// Nothing is read from disk or parsed while the state's lock is held (a writer waiting for the
// lock would hold up every reader behind it): the exports read what they need of the state
// under the lock (planQuery), read and parse with no lock (prepareModule, prepareContext), and
// take the lock again to answer (finishCallSites, finishContext).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "features/call_sites/call_site_finder.h"
#include "features/call_sites/context_at.h"
#include "features/call_sites/manager_table.h"
#include "python/parser.h"
#include "support/failure.h"

namespace ormsight::call_sites {

// The module a file is: its facts' name when the state has the file (an absolute path, or one
// relative to the state's root), else the name the module rule gives a file under the root;
// an empty name for a file outside the root.
ModuleContext moduleContextOf(const engine::NativeState& state, std::string_view filePath);

// What the exports read of the state before parsing (under the lock).
struct QueryPlan {
  std::string root;
  uint64_t generation = 0;
  std::optional<ManagerSources> managerSources;  // when the state has no manager table yet
};
QueryPlan planQuery(const engine::NativeState& state);

// A module read and parsed with no lock held.
struct PreparedModule {
  std::unique_ptr<std::string> text;  // owned where the tree's views point
  bool validUtf8 = false;
  python::ParseResult parsed;
  std::shared_ptr<ManagerTable> managers;  // built when the plan asked for it
  uint64_t generation = 0;
};

// Reads `filePath` (relative paths are taken from the plan's root) unless `text` is given, and
// parses it with full detail; a failure "Failed to read file `<path>`" when it cannot be read.
Result<PreparedModule> prepareModule(const QueryPlan& plan, std::string_view filePath,
                                     const std::optional<std::string>& text);

// Under the lock again: the nativeOrmCallSites JSON. A text that does not parse gives its
// syntax error and no sites.
std::string finishCallSites(const engine::NativeState& state, std::string_view filePath, PreparedModule& module);

// The manager table for an answer: the state's, or the one prepared with no lock.
std::shared_ptr<const ManagerTable> managersFor(const engine::NativeState& state,
                                                std::shared_ptr<ManagerTable> prepared, uint64_t preparedFor);

// Under the lock: the nativeOrmContextAt JSON of a prepared context.
std::string finishContext(const engine::NativeState& state, std::string_view filePath, std::string_view text,
                          const PreparedContextPtr& prepared, const ManagerTable* managers);

// The whole of each query at once, for callers without a lock to respect (tests, benchmarks).
Result<std::string> ormCallSitesJson(const engine::NativeState& state, std::string_view filePath,
                                     const std::optional<std::string>& text);
// Line 1-based, column 0-based in Unicode characters; the JSON value null when the position is
// past the end of the text or stands in nothing ORM-related.
std::string ormContextAtJson(const engine::NativeState& state, std::string_view filePath, std::string_view text,
                             uint32_t line, uint32_t column);

}  // namespace ormsight::call_sites
