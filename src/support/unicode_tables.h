// Unicode character classes, from tables generated out of the Unicode Character Database.
#pragma once

namespace ormsight {

// True for code points with the Alphabetic property or a numeric general category
// (Nd, Nl, No).
bool isUnicodeAlphanumeric(char32_t c);

}  // namespace ormsight
