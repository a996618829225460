// The call-site queries over an installed state: nativeOrmCallSites (the ORM call sites of one
// module, parsed with full detail on demand) and nativeOrmContextAt (what an editor position
// stands in, also in text that does not parse).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "features/call_sites/call_site_finder.h"
#include "support/failure.h"

namespace ormsight::call_sites {

// The module a file is: its facts' name when the state has the file (an absolute path, or one
// relative to the state's root), else the name the module rule gives a file under the root;
// an empty name for a file outside the root.
ModuleContext moduleContextOf(const engine::NativeState& state, std::string_view filePath);

// The nativeOrmCallSites JSON of `text`, or of the file read from disk when `text` is absent
// (a failure "Failed to read file `<path>`" when it cannot be read). A text that does not
// parse gives its syntax error and no sites.
Result<std::string> ormCallSitesJson(const engine::NativeState& state, std::string_view filePath,
                                     const std::optional<std::string>& text);

// The nativeOrmContextAt JSON: what the position (line 1-based, column 0-based in Unicode
// characters) of `text` stands in, or the JSON value null (see context_at.h).
std::string ormContextAtJson(const engine::NativeState& state, std::string_view filePath, std::string_view text,
                             uint32_t line, uint32_t column);

}  // namespace ormsight::call_sites
