/*
 * Drives a JSON writer through its calls and compares the whole text taken from it, so escapes,
 * commas and nesting must match byte for byte.
 */
#include "support/json_writer.h"

#include <gtest/gtest.h>

namespace ormsight {
namespace {

TEST(JsonWriter, EscapesOnlyTheMandatoryCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The control-byte case passes its length, 3, because its leading NUL would otherwise end the
  // literal at once and give an empty string.
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"\xc3\xbc\xf0\x9f\x98\x80", "\"\xc3\xbc\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.string(c.in);
    EXPECT_EQ(w.take(), c.out);
  }
}

TEST(JsonWriter, WritesCompactNestedValuesInCallOrder) {
  JsonWriter w;
  w.beginObject();
  w.key("b");
  w.number(int64_t{-12});
  w.key("a");
  w.beginArray();
  w.boolean(true);
  w.null();
  w.beginObject();
  w.endObject();
  w.beginArray();
  w.endArray();
  // This is 2^64 - 1, which does not fit in a signed 64-bit integer.
  w.number(uint64_t{18446744073709551615ull});
  w.endArray();
  w.key("s");
  std::string s = "x";
  w.optionalString(&s);
  w.key("n");
  w.optionalString(nullptr);
  w.endObject();
  EXPECT_EQ(w.take(), R"({"b":-12,"a":[true,null,{},[],18446744073709551615],"s":"x","n":null})");
}

}  // namespace
}  // namespace ormsight
