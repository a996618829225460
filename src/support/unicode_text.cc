#include "support/unicode_text.h"

#include <cstdint>
#include <cstring>

namespace ormsight {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
  char32_t value;
  size_t length;  // of the well-formed sequence, or of the maximal valid prefix when !ok
  bool ok;
};

// Decodes the sequence starting at p[0] (avail >= 1 bytes). The bounds of the second byte
// exclude overlong forms, surrogates and values past U+10FFFF; later bytes are plain
// continuation bytes.
inline Decoded decode(const unsigned char* p, size_t avail) {
  const unsigned char c = p[0];
  if (c < 0x80) return {c, 1, true};
  size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
    value = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    value = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    value = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  for (size_t k = 1; k < need; ++k) {
    if (k >= avail) return {kReplacement, k, false};
    const unsigned char d = p[k];
    const bool ok = k == 1 ? (d >= lo && d <= hi) : (d & 0xC0) == 0x80;
    if (!ok) return {kReplacement, k, false};
    value = (value << 6) | (d & 0x3F);
  }
  return {value, need, true};
}

inline bool allAscii8(const unsigned char* p) {
  uint64_t word;
  std::memcpy(&word, p, 8);
  return (word & 0x8080808080808080ull) == 0;
}

// Thirty-two bytes with one test: every source file is checked whole before it is parsed.
inline bool allAscii32(const unsigned char* p) {
  uint64_t w[4];
  std::memcpy(w, p, 32);
  return ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ull) == 0;
}

}  // namespace

char32_t nextScalar(std::string_view s, size_t& i) {
  const Decoded d = decode(reinterpret_cast<const unsigned char*>(s.data()) + i, s.size() - i);
  i += d.length;
  return d.value;
}

bool isValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      // Runs of ASCII, most of any source file, eight bytes at a time.
      while (i + 32 <= n && allAscii32(p + i)) i += 32;
      while (i + 8 <= n && allAscii8(p + i)) i += 8;
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    const Decoded d = decode(p + i, n - i);
    if (!d.ok) return false;
    i += d.length;
  }
  return true;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string toUtf8Lossy(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  size_t i = 0;
  while (i < s.size()) appendUtf8(out, nextScalar(s, i));
  return out;
}

}  // namespace ormsight
