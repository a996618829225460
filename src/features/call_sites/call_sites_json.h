// The JSON forms of the call-site answers (nativeOrmCallSites), positions as the engine gives
// them everywhere: line 1-based, column 0-based in Unicode characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "features/call_sites/call_site_types.h"
#include "python/parser.h"
#include "python/source_text.h"

namespace ormsight::call_sites {

// {"module":..,"sites":[..],"members":[..]}; module is null when empty.
std::string callSitesJson(std::string_view moduleName, const CallSites& found, const python::SourceText& text);

// The answer for a text that does not parse: its first syntax error and no sites.
std::string syntaxErrorJson(std::string_view moduleName, const python::SyntaxError& error,
                            const python::SourceText& text);


}  // namespace ormsight::call_sites
