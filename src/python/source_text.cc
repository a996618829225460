#include "python/source_text.h"

#include <algorithm>

namespace ormsight::python {

SourceText::SourceText(std::string_view text) : text_(text) {
  lineStarts_.push_back(0);
  const char* p = text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = p[i];
    if (c == '\n') {
      lineStarts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (c == '\r') {
      if (i + 1 < n && p[i + 1] == '\n') ++i;
      lineStarts_.push_back(static_cast<uint32_t>(i + 1));
    }
  }
}

Position SourceText::position(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  uint32_t line = static_cast<uint32_t>(it - lineStarts_.begin());  // 1-based
  uint32_t start = lineStarts_[line - 1];
  if (line == 1 && text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0 &&
      offset >= 3) {
    start = 3;
  }
  // Columns count code points: every byte that is not a UTF-8 continuation byte.
  uint32_t column = 0;
  for (uint32_t i = start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  return Position{line, column};
}

}  // namespace ormsight::python
