/*
 * Turns a character name into its code point, ignoring ASCII case. Names made of a prefix and hex
 * digits are checked against ranges; the rest are looked up by 64-bit hash in a sorted table. On
 * failure `*codePoint` is left untouched.
 */
#include "python/unicode_names.h"

#include <algorithm>
#include <cstring>

namespace ormsight::python {
namespace {

struct HexNameRange {
  int prefix;
  uint32_t lo, hi;
};
struct NameHash {
  uint64_t hash;
  uint32_t cp;
};

#include "python/unicode_names.inc"

}  // namespace

bool lookupUnicodeName(std::string_view name, uint32_t* codePoint) {
  // The limit equals the size of `upper`, which the loop below fills without a further check.
  if (name.empty() || name.size() > 128) return false;
  char upper[128];
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
  }
  std::string_view u(upper, name.size());
  for (const HexNameRange& r : kHexNameRanges) {
    std::string_view prefix = kHexNamePrefixes[r.prefix];
    if (u.size() <= prefix.size() || u.substr(0, prefix.size()) != prefix) continue;
    std::string_view hex = u.substr(prefix.size());
    // A mismatch moves on instead of failing: another range or the hash table may still match.
    if (hex.size() < 4 || hex.size() > 5) continue;
    uint32_t v = 0;
    bool ok = true;
    for (char c : hex) {
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) ok = false;
      v = v * 16 + static_cast<uint32_t>(d < 0 ? 0 : d);
    }
    if (ok && v >= r.lo && v <= r.hi) {
      *codePoint = v;
      return true;
    }
  }
  // FNV-1a over the uppercased bytes. The table must be built the same way, since only hashes are
  // compared.
  uint64_t h = 0xCBF29CE484222325ULL;
  for (char c : u) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001B3ULL;
  }
  auto it = std::lower_bound(std::begin(kNameHashes), std::end(kNameHashes), h,
                             [](const NameHash& e, uint64_t v) { return e.hash < v; });
  if (it == std::end(kNameHashes) || it->hash != h) return false;
  *codePoint = it->cp;
  return true;
}

}  // namespace ormsight::python
