// Trimming of Unicode White_Space around UTF-8 text typed by the user (relation references,
// member and lookup prefixes): editors hand over what sits between quotes or after a dot,
// which may carry ordinary blanks as well as no-break and ideographic spaces.
#pragma once

#include <string_view>

namespace ormsight {

// The length in bytes of the White_Space character that starts `text`, or 0 when `text`
// does not start with one (malformed UTF-8 is never white space).
size_t leadingWhiteSpaceLength(std::string_view text);

// The length in bytes of the White_Space character that ends `text`, or 0.
size_t trailingWhiteSpaceLength(std::string_view text);

// `text` without its leading and trailing White_Space characters (a view into `text`).
std::string_view trimUnicodeWhiteSpace(std::string_view text);

}  // namespace ormsight
