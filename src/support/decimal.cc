#include "support/decimal.h"

#include <charconv>
#include <cstdint>

namespace ormsight {

void appendDecimal(std::string& out, unsigned __int128 value) {
  if (value <= UINT64_MAX) {  // the common case, without 128-bit division
    char small[24];
    auto r = std::to_chars(small, small + sizeof small, static_cast<uint64_t>(value));
    out.append(small, r.ptr);
    return;
  }
  char buf[40];  // 2^128 - 1 has 39 digits
  size_t i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  out.append(buf + i, sizeof buf - i);
}

void appendSignedDecimal(std::string& out, __int128 value) {
  if (value < 0) {
    out += '-';
    // Negate in unsigned arithmetic so the most negative value has a magnitude too.
    appendDecimal(out, ~static_cast<unsigned __int128>(value) + 1);
  } else {
    appendDecimal(out, static_cast<unsigned __int128>(value));
  }
}

std::string decimalText(unsigned __int128 value) {
  std::string out;
  appendDecimal(out, value);
  return out;
}

}  // namespace ormsight
