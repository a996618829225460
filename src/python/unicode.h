// Unicode helpers of the lexer: UTF-8 decoding, identifier character classes and NFKC
// normalisation of identifiers. The data comes from CPython's own unicodedata
// (scripts/gen_unicode_tables.py), so identifiers are accepted and normalised as CPython does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/unicode_text.h"

namespace ormsight::python {

// Decodes the code point at `*pos` (input known to be valid UTF-8) and advances `*pos`.
inline uint32_t decodeUtf8(std::string_view s, uint32_t* pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  uint32_t i = *pos;
  uint32_t c = p[i];
  uint32_t n = s.size();
  if (c < 0x80) { *pos = i + 1; return c; }
  if (c < 0xE0 && i + 1 < n) { *pos = i + 2; return ((c & 0x1F) << 6) | (p[i + 1] & 0x3F); }
  if (c < 0xF0 && i + 2 < n) {
    *pos = i + 3;
    return ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
  }
  if (i + 3 < n) {
    *pos = i + 4;
    return ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
           (p[i + 3] & 0x3F);
  }
  *pos = n;  // truncated sequence: the caller validated UTF-8, so only reached on bad input
  return 0xFFFD;
}

// appendUtf8 comes from support/unicode_text.h (surrogates included, as Python strings allow).

bool isXidStart(uint32_t cp);     // for cp >= 0x80
bool isXidContinue(uint32_t cp);  // for cp >= 0x80

// NFKC form of a UTF-8 identifier.
std::string nfkc(std::string_view text);

}  // namespace ormsight::python
