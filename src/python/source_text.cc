/*
 * Turns byte offsets into line and column. The constructor scans the text once for line starts
 * and, for longer texts, records running character counts at fixed intervals. position() finds the
 * line by binary search, then counts characters from its start, directly when near and otherwise
 * as the difference of two charsBefore() results.
 */
#include "python/source_text.h"

#include <algorithm>

namespace ormsight::python {
namespace {

uint32_t countChars(const char* p, uint32_t n) {
  uint32_t count = 0;
  for (uint32_t i = 0; i < n; ++i) count += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
  return count;
}

}  // namespace

SourceText::SourceText(std::string_view text) : text_(text) {
  lineStarts_.push_back(0);
  const char* p = text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c == '\n') {
      lineStarts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (c == '\r') {
      // Steps over the "\n" of a pair, so "a\r\nb" gets starts 0 and 3.
      if (i + 1 < n && p[i + 1] == '\n') ++i;
      lineStarts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
  if (n > kCheckpoint) {
    checkpoints_.reserve(n / kCheckpoint + 1);
    uint32_t chars = 0;
    // The bound is inclusive so that an offset equal to a text size of 8192 still finds checkpoint
    // 2.
    for (size_t block = 0; block * kCheckpoint <= n; ++block) {
      checkpoints_.push_back(chars);
      size_t begin = block * kCheckpoint;
      chars += countChars(p + begin, static_cast<uint32_t>(std::min<size_t>(kCheckpoint, n - begin)));
    }
  }
}

uint32_t SourceText::charsBefore(uint32_t offset) const {
  if (checkpoints_.empty()) return countChars(text_.data(), offset);
  // Offset 5000 uses checkpoint 1 and counts only 904 bytes.
  uint32_t block = offset / kCheckpoint;
  uint32_t base = block * kCheckpoint;
  return checkpoints_[block] + countChars(text_.data() + base, offset - base);
}

Position SourceText::position(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  // The first start is 0, so the result is past begin() and line is at least 1.
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  uint32_t line = static_cast<uint32_t>(it - lineStarts_.begin());  // 1-based
  uint32_t start = lineStarts_[line - 1];
  if (line == 1 && text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0 &&
      offset >= 3) {
    start = 3;
  }
  // Columns count code points: every byte that is not a UTF-8 continuation byte.
  uint32_t column = offset - start <= 2 * kCheckpoint
                        ? countChars(text_.data() + start, offset - start)
                        : charsBefore(offset) - charsBefore(start);
  return Position{line, column};
}

}  // namespace ormsight::python
