#include "static_index/visitor/line_positions.h"

#include <algorithm>
#include <cstring>

namespace ormsight {

LinePositions::LinePositions(std::string_view text)
    : text_(text),
      hasCarriageReturn_(!text.empty() && std::memchr(text.data(), '\r', text.size()) != nullptr),
      hasByteOrderMark_(text.substr(0, 3) == "\xEF\xBB\xBF") {
  lineStarts_.reserve(64);
  lineStarts_.push_back(0);
}

void LinePositions::scanTo(uint32_t offset) {
  const char* p = text_.data();
  const uint32_t n = static_cast<uint32_t>(text_.size());
  while (scanned_ < offset && scanned_ < n) {
    if (!hasCarriageReturn_) {
      const void* nl = std::memchr(p + scanned_, '\n', n - scanned_);
      if (nl == nullptr) {
        scanned_ = n;
        break;
      }
      scanned_ = static_cast<uint32_t>(static_cast<const char*>(nl) - p) + 1;
      lineStarts_.push_back(scanned_);
      continue;
    }
    const char c = p[scanned_];
    if (c == '\n') {
      lineStarts_.push_back(scanned_ + 1);
    } else if (c == '\r') {
      if (scanned_ + 1 < n && p[scanned_ + 1] == '\n') ++scanned_;
      lineStarts_.push_back(scanned_ + 1);
    }
    ++scanned_;
  }
}

python::Position LinePositions::position(uint32_t offset) {
  offset = std::min<uint32_t>(offset, static_cast<uint32_t>(text_.size()));
  scanTo(offset);
  const auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  const uint32_t line = static_cast<uint32_t>(it - lineStarts_.begin());
  uint32_t start = lineStarts_[line - 1];
  if (line == 1 && hasByteOrderMark_ && offset >= 3) start = 3;
  // Characters are the bytes that are not UTF-8 continuation bytes.
  uint32_t column = 0;
  for (uint32_t i = start; i < offset; ++i) {
    column += (static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80;
  }
  return python::Position{line, column};
}

}  // namespace ormsight
