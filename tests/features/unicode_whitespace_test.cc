#include "features/unicode_whitespace.h"

#include <gtest/gtest.h>

#include <string>

namespace ormsight {
namespace {

TEST(UnicodeWhiteSpace, TrimsEveryWhiteSpaceKindAndNothingElse) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const Case cases[] = {
      {"", ""},
      {"   ", ""},
      {" \t\n\v\f\rshop.Book\r\n", "shop.Book"},
      {"\xC2\xA0" "Book" "\xC2\x85", "Book"},             // NO-BREAK SPACE, NEXT LINE
      {"\xE3\x80\x80" "Book" "\xE2\x80\xAF", "Book"},     // IDEOGRAPHIC SPACE, NARROW NBSP
      {"\xE1\x9A\x80\xE2\x80\x80\xE2\x80\x8A" "x" "\xE2\x80\xA8\xE2\x80\xA9\xE2\x81\x9F", "x"},
      {"a b", "a b"},                                     // inner blanks stay
      {"\xE2\x80\x8B" "x", "\xE2\x80\x8B" "x"},           // ZERO WIDTH SPACE is not White_Space
      {"\xEF\xBB\xBF" "x", "\xEF\xBB\xBF" "x"},           // nor is the byte-order mark
      {"x\xC3\xA9", "x\xC3\xA9"},                          // a letter ending in a two-byte sequence
      {"\xA0" "x" "\xA0", "\xA0" "x" "\xA0"},             // stray continuation bytes are kept
      {"x\xE3\x80", "x\xE3\x80"},                          // truncated three-byte sequence
      {"\x1F" "x", "\x1F" "x"},                           // other control characters stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimUnicodeWhiteSpace(c.input), c.expected) << "input: " << c.input;
  }
}

}  // namespace
}  // namespace ormsight
