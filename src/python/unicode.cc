/*
 * Tells which code points may start or continue an identifier, and brings identifiers to NFKC. The
 * class checks are binary searches in sorted range tables from the included data. nfkc decodes the
 * text into code points, decomposes each, sorts runs of combining marks by class, composes in
 * place and encodes the result as UTF-8. The composing step relies on that order of marks.
 */
#include "python/unicode.h"

#include <algorithm>
#include <vector>

namespace ormsight::python {
namespace {

struct CodeRange {
  uint32_t lo, hi;
};
struct CombiningRange {
  uint32_t lo, hi;
  uint8_t ccc;
};
struct Decomposition {
  uint32_t cp;
  uint32_t offset;
  uint32_t length;
};
struct Composition {
  uint32_t first, second, composite;
};

#include "python/unicode_tables.inc"

template <size_t N>
bool inRanges(const CodeRange (&table)[N], uint32_t cp) {
  // Finds the first range that starts after `cp`, so the one before it is the only candidate. This
  // needs ranges sorted by `lo` that do not overlap.
  auto it = std::upper_bound(std::begin(table), std::end(table), cp,
                             [](uint32_t v, const CodeRange& r) { return v < r.lo; });
  if (it == std::begin(table)) return false;
  --it;
  return cp <= it->hi;
}

uint8_t combiningClass(uint32_t cp) {
  // No code point below U+0300 has a nonzero class, so common text skips the search.
  if (cp < 0x300) return 0;
  auto it = std::upper_bound(std::begin(kCombining), std::end(kCombining), cp,
                             [](uint32_t v, const CombiningRange& r) { return v < r.lo; });
  if (it == std::begin(kCombining)) return 0;
  --it;
  return cp <= it->hi ? it->ccc : 0;
}

constexpr uint32_t kSBase = 0xAC00, kLBase = 0x1100, kVBase = 0x1161, kTBase = 0x11A7;
constexpr uint32_t kLCount = 19, kVCount = 21, kTCount = 28, kNCount = kVCount * kTCount,
                   kSCount = kLCount * kNCount;

void decompose(uint32_t cp, std::vector<uint32_t>& out) {
  // Hangul syllables are split by arithmetic, without the table: U+D55C gives s = 10588, so 18, 0
  // and 4, that is U+1112, U+1161, U+11AB.
  if (cp >= kSBase && cp < kSBase + kSCount) {
    uint32_t s = cp - kSBase;
    out.push_back(kLBase + s / kNCount);
    out.push_back(kVBase + (s % kNCount) / kTCount);
    if (s % kTCount) out.push_back(kTBase + s % kTCount);
    return;
  }
  if (cp >= 0x80) {
    auto it = std::lower_bound(std::begin(kDecompositions), std::end(kDecompositions), cp,
                               [](const Decomposition& d, uint32_t v) { return d.cp < v; });
    if (it != std::end(kDecompositions) && it->cp == cp) {
      // The pool text is appended as it is, not decomposed again, so each entry must already be a
      // full decomposition.
      out.insert(out.end(), kDecompositionPool + it->offset,
                 kDecompositionPool + it->offset + it->length);
      return;
    }
  }
  out.push_back(cp);
}

bool compose(uint32_t a, uint32_t b, uint32_t* result) {
  if (a >= kLBase && a < kLBase + kLCount && b >= kVBase && b < kVBase + kVCount) {
    *result = kSBase + ((a - kLBase) * kVCount + (b - kVBase)) * kTCount;
    return true;
  }
  // Only a syllable without a trailing consonant takes one: U+D558 with U+11AB gives U+D55C.
  // kTBase itself stands for "none", hence `b > kTBase`.
  if (a >= kSBase && a < kSBase + kSCount && (a - kSBase) % kTCount == 0 && b > kTBase &&
      b < kTBase + kTCount) {
    *result = a + (b - kTBase);
    return true;
  }
  auto it = std::lower_bound(std::begin(kCompositions), std::end(kCompositions), a,
                             [](const Composition& c, uint32_t v) { return c.first < v; });
  for (; it != std::end(kCompositions) && it->first == a; ++it) {
    if (it->second == b) {
      *result = it->composite;
      return true;
    }
  }
  return false;
}

}  // namespace

bool isXidStart(uint32_t cp) { return inRanges(kXidStart, cp); }
bool isXidContinue(uint32_t cp) { return inRanges(kXidContinue, cp); }

std::string nfkc(std::string_view text) {
  std::vector<uint32_t> cps;
  for (uint32_t pos = 0; pos < text.size();) decompose(decodeUtf8(text, &pos), cps);
  // Canonical ordering: stable sort of each run of non-starters by combining class.
  for (size_t i = 0; i < cps.size();) {
    if (combiningClass(cps[i]) == 0) { ++i; continue; }
    size_t j = i;
    while (j < cps.size() && combiningClass(cps[j]) != 0) ++j;
    // Stability matters: marks of equal class must keep their order.
    std::stable_sort(cps.begin() + i, cps.begin() + j, [](uint32_t a, uint32_t b) {
      return combiningClass(a) < combiningClass(b);
    });
    i = j;
  }
  // Canonical composition.
  if (!cps.empty()) {
    size_t starter = 0;
    bool haveStarter = combiningClass(cps[0]) == 0;
    size_t out = 1;
    int lastClass = haveStarter ? 0 : 256;
    for (size_t i = 1; i < cps.size(); ++i) {
      uint32_t c = cps[i];
      int cls = combiningClass(c);
      uint32_t composite;
      // A mark reaches the starter only if the last kept mark has a lower class: after a kept 220,
      // a 230 may compose, but a second 230 after a kept 230 is blocked. A following starter must
      // be directly adjacent.
      if (haveStarter && (lastClass < cls || (lastClass == 0 && out == starter + 1)) &&
          compose(cps[starter], c, &composite)) {
        cps[starter] = composite;
        continue;
      }
      if (cls == 0) {
        starter = out;
        haveStarter = true;
      }
      lastClass = cls;
      // `out` never passes `i`, so unread code points are not overwritten.
      cps[out++] = c;
    }
    cps.resize(out);
  }
  std::string result;
  for (uint32_t cp : cps) appendUtf8(result, cp);
  return result;
}

}  // namespace ormsight::python
