// Positions (line, column in characters) of the few offsets the visitor asks for. Same rules
// as python::SourceText (lines end after "\n", "\r\n" or a lone "\r"; a byte-order mark on
// line 1 is not counted), without building a line index of the whole file, which was a
// measurable part of the visitor's cost: in a text without "\r" (nearly every source), the
// line of an offset is found by counting "\n" bytes from the nearest offset already answered,
// in a loop the compiler vectorises. Texts holding "\r" fall back to a lazily built index, and
// so does a text asked about far behind its last answered offset: a second walk over the same
// tree (the class facts after the module facts) would otherwise count from the nearest earlier
// checkpoint at every question, which is quadratic in a module of many statements.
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
  uint32_t lineByCounting(uint32_t offset);
  uint32_t lineByIndex(uint32_t offset);

  struct Checkpoint {
    uint32_t offset;
    uint32_t line;
  };

  std::string_view text_;
  bool hasCarriageReturn_;
  bool indexed_ = false;  // every line start is in lineStarts_
  bool hasByteOrderMark_;
  // Without "\r": answered offsets in increasing order, with their lines.
  std::vector<Checkpoint> checkpoints_;
  // With "\r" or once indexed_: line starts found so far; every byte before scanned_ has been looked at.
  std::vector<uint32_t> lineStarts_;
  uint32_t scanned_ = 0;
};

}  // namespace ormsight
