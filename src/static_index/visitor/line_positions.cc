#include "static_index/visitor/line_positions.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ormsight {

namespace {

// Counts "\n" bytes. This is most of the cost of positions, so it runs sixteen bytes at a
// time where SSE2 exists (every x86-64): compare, subtract the all-ones match bytes into
// byte counters, and sum the counters before any can wrap (at most 255 rounds).
uint32_t countNewlines(const char* begin, const char* end) {
  uint32_t n = 0;
  const char* p = begin;
#if defined(__SSE2__)
  const __m128i newline = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const ptrdiff_t rounds = std::min<ptrdiff_t>((end - p) / 16, 255);
    __m128i counters = _mm_setzero_si128();
    for (ptrdiff_t r = 0; r < rounds; ++r, p += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(bytes, newline));
    }
    const __m128i sums = _mm_sad_epu8(counters, _mm_setzero_si128());
    n += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
  }
#endif
  for (; p < end; ++p) n += (*p == '\n');
  return n;
}

// How far behind the last answered offset a question may count from a checkpoint before the
// whole text is indexed once instead.
constexpr uint32_t kFarBehind = 64 * 1024;

}  // namespace

LinePositions::LinePositions(std::string_view text)
    : text_(text),
      hasCarriageReturn_(!text.empty() && std::memchr(text.data(), '\r', text.size()) != nullptr),
      hasByteOrderMark_(text.substr(0, 3) == "\xEF\xBB\xBF") {
  if (hasCarriageReturn_) {
    lineStarts_.push_back(0);
  } else {
    checkpoints_.push_back(Checkpoint{0, 1});
  }
}

uint32_t LinePositions::lineByCounting(uint32_t offset) {
  const char* p = text_.data();
  // The nearest answered offset at or before this one (usually the last one: the visitor
  // asks in nearly increasing order).
  auto it = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), offset,
                             [](uint32_t o, const Checkpoint& c) { return o < c.offset; });
  const Checkpoint from = *(it - 1);
  if (it != checkpoints_.end() && offset - from.offset > kFarBehind) {
    // No "\r" here, so every line ends at a "\n".
    indexed_ = true;
    lineStarts_.push_back(0);
    for (const char* q = p; (q = static_cast<const char*>(std::memchr(q, '\n', p + text_.size() - q))) != nullptr;) {
      lineStarts_.push_back(static_cast<uint32_t>(++q - p));
    }
    scanned_ = static_cast<uint32_t>(text_.size());
    return lineByIndex(offset);
  }
  const uint32_t line = from.line + countNewlines(p + from.offset, p + offset);
  if (it == checkpoints_.end()) checkpoints_.push_back(Checkpoint{offset, line});
  return line;
}

uint32_t LinePositions::lineByIndex(uint32_t offset) {
  const char* p = text_.data();
  const uint32_t n = static_cast<uint32_t>(text_.size());
  while (scanned_ < offset && scanned_ < n) {
    const char c = p[scanned_];
    if (c == '\n') {
      lineStarts_.push_back(scanned_ + 1);
    } else if (c == '\r') {
      if (scanned_ + 1 < n && p[scanned_ + 1] == '\n') ++scanned_;
      lineStarts_.push_back(scanned_ + 1);
    }
    ++scanned_;
  }
  const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  return static_cast<uint32_t>(it - lineStarts_.begin());
}

python::Position LinePositions::position(uint32_t offset) {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(text_.size()));
  uint32_t line, start;
  if (hasCarriageReturn_ || indexed_) {
    line = lineByIndex(offset);
    start = lineStarts_[line - 1];
  } else {
    line = lineByCounting(offset);
    if (indexed_) {
      start = lineStarts_[line - 1];
    } else {
      start = offset;
      while (start > 0 && text_[start - 1] != '\n') --start;
    }
  }
  if (line == 1 && hasByteOrderMark_ && offset >= 3) start = 3;
  // Characters are the bytes that are not UTF-8 continuation bytes.
  uint32_t column = 0;
  for (uint32_t i = start; i < offset; ++i) {
    column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
  }
  return python::Position{line, column};
}

}  // namespace ormsight
