#include "python/source_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ormsight::python {
namespace {

TEST(SourceText, LineEndingsCountOnce) {
  // "\n", "\r\n" and a lone "\r" each end one line.
  std::string text = "a\nb\r\nc\rd";
  SourceText st(text);
  EXPECT_EQ(st.lineCount(), 4u);
  struct { uint32_t offset, line, column; } cases[] = {
      {0, 1, 0}, {1, 1, 1}, {2, 2, 0}, {3, 2, 1}, {4, 2, 2}, {5, 3, 0}, {7, 4, 0}, {8, 4, 1},
  };
  for (auto c : cases) {
    Position p = st.position(c.offset);
    EXPECT_EQ(p.line, c.line) << c.offset;
    EXPECT_EQ(p.column, c.column) << c.offset;
  }
}

TEST(SourceText, ColumnsCountCharactersAndSkipTheByteOrderMark) {
  std::string text = "\xEF\xBB\xBFx = 'h\xC3\xA9llo' + \xF0\x9F\x98\x80\ny\xC3\xA9 = 1";
  SourceText st(text);
  EXPECT_EQ(st.position(3).column, 0u);                     // x, after the BOM
  EXPECT_EQ(st.position(text.find('+')).column, 12u);       // é counts once
  size_t second = text.find('\n') + 1;
  EXPECT_EQ(st.position(second + 3).line, 2u);
  EXPECT_EQ(st.position(second + 3).column, 2u);            // a BOM only matters on line 1
  EXPECT_EQ(st.position(text.size()).line, 2u);             // one past the end is valid
  EXPECT_EQ(st.position(text.size() + 100).line, 2u);      // and so is anything beyond
}

TEST(SourceText, EmptyTextHasOneLine) {
  SourceText st("");
  EXPECT_EQ(st.lineCount(), 1u);
  EXPECT_EQ(st.position(0).line, 1u);
  EXPECT_EQ(st.position(0).column, 0u);
}

}  // namespace
}  // namespace ormsight::python

namespace ormsight::python {
namespace {

// Columns on a very long line (a minified file) agree with a direct count, at offsets on
// both sides of the internal checkpoints, with multi-byte characters spread over the line.
TEST(SourceText, ColumnsOnVeryLongLines) {
  std::string text = "first line\n";
  uint32_t lineStart = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 50000; ++i) text += (i % 7 == 0) ? "\xC3\xA9" : "a;";
  text += "\nlast";
  SourceText st(text);
  for (uint32_t offset : {lineStart, lineStart + 1, lineStart + 4095, lineStart + 4096,
                          lineStart + 8191, lineStart + 8192, lineStart + 50001,
                          static_cast<uint32_t>(text.find("\nlast"))}) {
    uint32_t expected = 0;
    for (uint32_t i = lineStart; i < offset; ++i) {
      expected += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    }
    Position p = st.position(offset);
    EXPECT_EQ(p.line, 2u) << offset;
    EXPECT_EQ(p.column, expected) << offset;
  }
  EXPECT_EQ(st.position(static_cast<uint32_t>(text.size())).line, 3u);
  EXPECT_EQ(st.position(static_cast<uint32_t>(text.size())).column, 4u);
}

}  // namespace
}  // namespace ormsight::python
