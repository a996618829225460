// Turns the source module of a from-import (`from ..shop import x`) into an absolute dotted
// module name, relative to the importing module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ormsight {

// `level` is the number of leading dots, `written` the module name after them (may be empty).
// A package init is its own package; any other module starts from its parent package. Each
// dot past the first climbs one package. Nothing when the dots climb past the top or when the
// result would be empty: such a statement binds nothing.
std::optional<std::string> resolveImportSource(std::string_view currentModule,
                                               bool isPackageInit, uint32_t level,
                                               std::string_view written);

}  // namespace ormsight
