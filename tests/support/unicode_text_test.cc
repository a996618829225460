#include "support/unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ormsight {
namespace {

using namespace std::string_literals;

// Each maximal ill-formed subpart becomes one U+FFFD (the practice CPython's "replace" and
// the WHATWG decoder follow too).
TEST(UnicodeText, LossyConversionReplacesMaximalSubparts) {
  const std::string R = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xF0\x9F\x98\x80 \xC3\xBC", "\xF0\x9F\x98\x80 \xC3\xBC"},
      {"\xEF\xBF\xBD", R},  // a literal U+FFFD is valid and kept
      {"\xF0\x9F\x98", R},  // truncated four-byte sequence
      {"\xE2\x82", R},
      {"\xE2\x82\xAC\xE2", "\xE2\x82\xAC"s + R},
      {"\xE0\x80", R + R},             // overlong: the second byte is out of range
      {"\xED\xA0\x80", R + R + R},     // surrogate
      {"\xC0\xAF", R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},  // past U+10FFFF
      {"a\xFF" "b", "a" + R + "b"},
      {"\x00x"s, "\x00x"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toUtf8Lossy(c.in), c.out);
    EXPECT_EQ(isValidUtf8(c.in), c.in == c.out);
  }
}

TEST(UnicodeText, ScalarsRoundTrip) {
  for (char32_t c : {U'\0', U'a', U'\u00FC', U'\u20AC', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
    std::string s;
    appendUtf8(s, c);
    size_t i = 0;
    EXPECT_EQ(nextScalar(s, i), c);
    EXPECT_EQ(i, s.size());
  }
}

}  // namespace
}  // namespace ormsight
