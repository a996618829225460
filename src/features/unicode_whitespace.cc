#include "features/unicode_whitespace.h"

#include <cstdint>

namespace ormsight {

namespace {

// The code points with the Unicode White_Space property.
bool isWhiteSpace(uint32_t cp) {
  if (cp <= 0x20) return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
  switch (cp) {
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

uint8_t byteAt(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

// Every White_Space character is at most three bytes long in UTF-8, so only one-, two- and
// three-byte sequences need decoding.
size_t leadingWhiteSpaceLength(std::string_view text) {
  if (text.empty()) return 0;
  const uint8_t b0 = byteAt(text, 0);
  if (b0 < 0x80) return isWhiteSpace(b0) ? 1 : 0;
  if ((b0 & 0xE0) == 0xC0 && text.size() >= 2 && isContinuation(byteAt(text, 1))) {
    const uint32_t cp = (uint32_t(b0 & 0x1F) << 6) | (byteAt(text, 1) & 0x3F);
    return isWhiteSpace(cp) ? 2 : 0;
  }
  if ((b0 & 0xF0) == 0xE0 && text.size() >= 3 && isContinuation(byteAt(text, 1)) &&
      isContinuation(byteAt(text, 2))) {
    const uint32_t cp =
        (uint32_t(b0 & 0x0F) << 12) | (uint32_t(byteAt(text, 1) & 0x3F) << 6) | (byteAt(text, 2) & 0x3F);
    return isWhiteSpace(cp) ? 3 : 0;
  }
  return 0;
}

size_t trailingWhiteSpaceLength(std::string_view text) {
  const size_t n = text.size();
  if (n == 0) return 0;
  if (byteAt(text, n - 1) < 0x80) return isWhiteSpace(byteAt(text, n - 1)) ? 1 : 0;
  // Step back over at most two continuation bytes to the lead byte, then decode forward.
  for (size_t len = 2; len <= 3 && len <= n; ++len) {
    const uint8_t lead = byteAt(text, n - len);
    if (isContinuation(lead)) continue;
    return leadingWhiteSpaceLength(text.substr(n - len)) == len ? len : 0;
  }
  return 0;
}

std::string_view trimUnicodeWhiteSpace(std::string_view text) {
  while (size_t k = leadingWhiteSpaceLength(text)) text.remove_prefix(k);
  while (size_t k = trailingWhiteSpaceLength(text)) text.remove_suffix(k);
  return text;
}

}  // namespace ormsight
