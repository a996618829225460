// The text of one source file and its line index: turns byte offsets into positions
// (line 1-based, column 0-based in Unicode scalar values, a byte-order mark on line 1 not
// counted). Lines end after "\n", after "\r\n" (once) and after a lone "\r".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace ormsight::python {

struct Position {
  uint32_t line = 0;
  uint32_t column = 0;
};

class SourceText {
 public:
  explicit SourceText(std::string_view text);  // text must outlive this object

  std::string_view text() const { return text_; }
  uint32_t lineCount() const { return static_cast<uint32_t>(lineStarts_.size()); }
  // Position of the byte at `offset` (offset may equal text().size()).
  Position position(uint32_t offset) const;

 private:
  // Characters before byte offset `offset` (continuation bytes not counted), answered in
  // bounded time through checkpoints every kCheckpoint bytes, so that positions on very
  // long lines (minified or generated files) stay cheap.
  uint32_t charsBefore(uint32_t offset) const;
  static constexpr uint32_t kCheckpoint = 4096;

  std::string_view text_;
  std::vector<uint32_t> lineStarts_;
  std::vector<uint32_t> checkpoints_;  // characters before each multiple of kCheckpoint
};

}  // namespace ormsight::python
