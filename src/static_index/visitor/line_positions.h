// Positions (line, column in characters) of the few offsets the visitor asks for. Same rules
// as python::SourceText (lines end after "\n", "\r\n" or a lone "\r"; a byte-order mark on
// line 1 is not counted), but the line starts are found lazily, only as far as the furthest
// offset asked for, and with memchr when the text holds no "\r": the full byte-by-byte line
// index was a measurable part of the visitor's cost.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "python/source_text.h"

namespace ormsight {

class LinePositions {
 public:
  explicit LinePositions(std::string_view text);  // text must outlive this object

  // Position of the byte at `offset` (clamped to the text's size).
  python::Position position(uint32_t offset);

 private:
  void scanTo(uint32_t offset);

  std::string_view text_;
  bool hasCarriageReturn_;
  bool hasByteOrderMark_;
  std::vector<uint32_t> lineStarts_;
  uint32_t scanned_ = 0;  // every byte before this offset has been looked at
};

}  // namespace ormsight
