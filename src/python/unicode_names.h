// Character names accepted by \N{...} escapes in string literals (case-insensitive).
#pragma once

#include <cstdint>
#include <string_view>

namespace ormsight::python {

bool lookupUnicodeName(std::string_view name, uint32_t* codePoint);

}  // namespace ormsight::python
