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

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool valid;
};

// Source files are checked before parsing; runs of ASCII take a faster path, so the table
// places faults inside, after and at the end of such runs.
TEST(UnicodeText, ValidatesWholeTexts) {
  const Utf8Case cases[] = {
      {"empty", "", true},
      {"ascii longer than a word", "abcdefghijklmnopqrstuvwxyz", true},
      {"two three four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true},
      {"literal replacement character", "\xEF\xBF\xBD", true},
      {"non-ascii after a long ascii run", "0123456789abcdef\xC3\xA9", true},
      {"lone continuation byte", "ab\x80" "cd", false},
      {"overlong two-byte slash", "\xC0\xAF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"surrogate", "\xED\xA0\x80", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"latin-1 byte inside ascii words", "0123456789\xE9" "0123456789", false},
      {"latin-1 byte at the end of a word run", "01234567\xE9", false},
      {"truncated at end", "ok\xE2\x82", false},
      {"truncated before ascii", "\xF0\x9F\x98x", false},
      {"byte FF", "\xFF", false},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid) << c.name;
  }
}

// ASCII runs are skipped thirty-two bytes, then eight, at a time: a fault or a valid
// multi-byte form at every place around those steps must be judged as anywhere else.
TEST(UnicodeText, ValidationAtEveryPlaceOfAnAsciiRun) {
  for (size_t length = 0; length <= 80; ++length) {
    for (size_t at = 0; at <= length; ++at) {
      const std::string head(at, 'a'), tail(length - at, 'b');
      EXPECT_FALSE(isValidUtf8(head + "\xFF" + tail)) << length << " " << at;
      EXPECT_FALSE(isValidUtf8(head + "\xC3" + tail)) << length << " " << at;
      EXPECT_TRUE(isValidUtf8(head + "\xC3\xA9" + tail)) << length << " " << at;
    }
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
