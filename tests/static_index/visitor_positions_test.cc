// The visitor's lazy line positions agree with the front end's SourceText at every offset,
// whatever order the offsets are asked in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "python/source_text.h"
#include "static_index/visitor/line_positions.h"

namespace ormsight {
namespace {

TEST(VisitorPositions, AgreeWithSourceTextEverywhere) {
  // A long text too, so that the wide newline count runs over many blocks, partial blocks and
  // runs of newlines, and so that asking far behind the last answer (more than 64 KiB) turns
  // to the whole-text line index.
  std::string longText = "\xEF\xBB\xBF";
  for (int i = 0; i < 4000; ++i) {
    longText += std::string(static_cast<size_t>(i % 37), 'x') + (i % 5 == 0 ? "\xC3\xA9" : "");
    longText += std::string(static_cast<size_t>(1 + i % 3), '\n');
  }
  std::string longCrText = longText;
  longCrText[5000] = '\r';
  const std::vector<std::string> texts = {
      longText,
      longCrText,
      "",
      "x",
      "a = 1\nb = 2\n",
      "no newline at end",
      "\n\n\n",
      "crlf\r\nlines\r\n\r\nend",
      "lone\rcr\r\rand\r\n\n mixed",
      "\r",
      "\r\n",
      "\xEF\xBB\xBF" "class Caf\xC3\xA9:\n    na\xC3\xAFve = 1; \xF0\x9D\x90\x80 = 2\n",
      "\xEF\xBB\xBF",
      "\xEF\xBB\xBF\r\nx",
      "caf\xC3\xA9\r\xE2\x82\xAC\n\xF0\x9F\x98\x80x",
  };
  for (const std::string& t : texts) {
    const python::SourceText reference(t);
    const uint32_t n = static_cast<uint32_t>(t.size());
    // Forward, then backward, then past the end: every order must give the same answers.
    LinePositions forward(t), backward(t);
    for (uint32_t off = 0; off <= n; ++off) {
      const python::Position want = reference.position(off);
      const python::Position got = forward.position(off);
      EXPECT_EQ(got.line, want.line) << "offset " << off << " of " << testing::PrintToString(t);
      EXPECT_EQ(got.column, want.column) << "offset " << off << " of " << testing::PrintToString(t);
    }
    for (uint32_t off = n + 1; off-- > 0;) {
      const python::Position want = reference.position(off);
      const python::Position got = backward.position(off);
      EXPECT_EQ(got.line, want.line) << "offset " << off << " of " << testing::PrintToString(t);
      EXPECT_EQ(got.column, want.column) << "offset " << off << " of " << testing::PrintToString(t);
    }
    LinePositions scattered(t);
    for (uint32_t k = 0; k <= n; ++k) {
      const uint32_t off = static_cast<uint32_t>((uint64_t{k} * 7919) % (n + 1));
      const python::Position want = reference.position(off);
      const python::Position got = scattered.position(off);
      EXPECT_EQ(got.line, want.line) << "offset " << off << " of " << testing::PrintToString(t);
      EXPECT_EQ(got.column, want.column) << "offset " << off << " of " << testing::PrintToString(t);
    }
    const python::Position past = LinePositions(t).position(n + 10);
    EXPECT_EQ(past.line, reference.position(n).line);
    EXPECT_EQ(past.column, reference.position(n).column);
  }
}

}  // namespace
}  // namespace ormsight
