// Decimal text of 128-bit integers, which std::to_chars does not take: file times in
// nanoseconds and wall-clock milliseconds are kept in 128 bits so that no value overflows.
#pragma once

#include <string>

namespace ormsight {

// Appends the decimal digits of `value` ("0" for zero).
void appendDecimal(std::string& out, unsigned __int128 value);

// Appends the decimal digits of `value`, "-" first when it is negative (the most negative
// value included).
void appendSignedDecimal(std::string& out, __int128 value);

// The decimal digits of `value` as a string of their own.
std::string decimalText(unsigned __int128 value);

}  // namespace ormsight
