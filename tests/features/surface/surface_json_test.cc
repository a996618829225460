/*
 * Feeds JSON text to parseSurfaceIndex and checks either the nested maps or the failure message
 * that comes back. Valid input is read through its levels, from model label to receiver kind to
 * member name to a tuple of optional strings. Invalid input is compared with the full message,
 * line and column included, so a change of wording or position fails here. The last test also sets
 * the instanceOnly mode against the ordinary one, because both must accept and reject the same
 * text.
 */
#include "features/surface/surface_json.h"

#include <gtest/gtest.h>

namespace ormsight::surface {
namespace {

TEST(SurfaceJson, ReadsTheFourLevelsWithNullsEscapesAndLastDuplicateWinning) {
  const std::string text =
      " {\"shop.Book\": {\"instance\": {\"author\": [\"instance\", \"shop.Author\", \"relation\", \"ForeignKey\"],"
      "\n \"title\": [\"scalar\", null], \"title\": [\"scalar\", \"shop.Book\", \"field\", null]},"
      " \"manager\": {}},"
      " \"x\\u00fc\\ud83d\\ude00\\n\": {}} \n";
  auto r = parseSurfaceIndex(text);
  ASSERT_TRUE(r.ok()) << r.failure().message;
  ASSERT_EQ(r->size(), 2u);
  const auto& book = r->at("shop.Book");
  ASSERT_EQ(book.size(), 2u);
  EXPECT_TRUE(book.at("manager").empty());
  const auto& inst = book.at("instance");
  ASSERT_EQ(inst.size(), 2u);
  EXPECT_EQ(inst.at("author")[1], std::optional<std::string>("shop.Author"));
  const auto& title = inst.at("title");
  ASSERT_EQ(title.size(), 4u);  // the later duplicate replaced the two-element tuple
  EXPECT_EQ(title[2], std::optional<std::string>("field"));
  // A null element keeps its slot as an empty optional, so the tuple still has four elements and
  // no later position shifts.
  EXPECT_FALSE(title[3].has_value());
  // The surrogate pair must join into the single code point U+1F600, stored as the four UTF-8
  // bytes f0 9f 98 80, while the escape for U+00FC becomes c3 bc.
  EXPECT_EQ(r->count("x\xc3\xbc\xf0\x9f\x98\x80\n"), 1u);
}

TEST(SurfaceJson, DescribesEveryProblemWithItsPosition) {
  struct Case {
    std::string in;
    std::string message;
  };
  // A column counts characters, not bytes: in the last case the two-byte letter takes one column,
  // which puts the integer at 6. A scalar of the wrong type is reported where it ends, so the
  // `true` case gives 14, but a map or sequence of the wrong type is reported before its opening
  // bracket, so `[]` gives 0. The invalid byte ff is reported only at the closing quote, column 5.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0"},
      {"null", "invalid type: null, expected a map at line 1 column 4"},
      {"{\"a\":\"x\"}", "invalid type: string \"x\", expected a map at line 1 column 8"},
      {"{\"a\":{\"k\":true}}", "invalid type: boolean `true`, expected a map at line 1 column 14"},
      {"{\"a\":{\"k\":{\"m\":{}}}}", "invalid type: map, expected a sequence at line 1 column 15"},
      {"{\"a\":{\"k\":{\"m\":[1]}}}", "invalid type: integer `1`, expected a string at line 1 column 17"},
      {"{\"a\":{\"k\":{\"m\":[-2.5]}}}", "invalid type: floating point `-2.5`, expected a string at line 1 column 20"},
      {"{\"a\":{\"k\":{\"m\":[[[[[[[[[[]]]]]]]]]]}}}",
       "invalid type: sequence, expected a string at line 1 column 16"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":{}", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\":{} \"b\":{}}", "expected `,` or `}` at line 1 column 9"},
      {"{\"a\":{},}", "trailing comma at line 1 column 9"},
      {"{\"a\" {}}", "expected `:` at line 1 column 6"},
      {"{a:{}}", "key must be a string at line 1 column 2"},
      {"{\"a\":{\"k\":{\"m\":[\"x\",]}}}", "trailing comma at line 1 column 21"},
      {"{\"a\":{\"k\":{\"m\":[\"x\" \"y\"]}}}", "expected `,` or `]` at line 1 column 21"},
      {"{\"a\":{\"k\":{\"m\":[\"x\"", "EOF while parsing a list at line 1 column 19"},
      {"{\"a\":{\"k\":{\"m\":[nul]}}}", "expected ident at line 1 column 20"},
      {"{\"a\xff\":{}}", "invalid unicode code point at line 1 column 5"},
      {"{\"a\tb\":{}}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 4"},
      {"{\"\\q\":{}}", "invalid escape at line 1 column 4"},
      {"{\"ab", "EOF while parsing a string at line 1 column 4"},
      {"{\"\xc3\xbc\":1}", "invalid type: integer `1`, expected a map at line 1 column 6"},
  };
  for (const Case& c : cases) {
    auto r = parseSurfaceIndex(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.failure().message, c.message) << c.in;
  }
}

// Strings are scanned several bytes at a time: put each kind of special byte at every offset of
// a string longer than one step, both where the text is kept (a model label) and where it is
// only checked (a member of a receiver kind a restore skips). Both readings must agree.
TEST(SurfaceJson, SpecialBytesAtEveryOffsetOfALongString) {
  struct Special {
    std::string json;     // as written inside the string
    std::string decoded;  // empty when the string is invalid
  };
  // The tab lies below 0x20 and must be escaped, and ff cannot occur in UTF-8, so these two are
  // the rejected entries. The space and 7f are accepted unescaped.
  const Special specials[] = {{"\\\"", "\""},        {"\\\\", "\\"},  {"\\u00fc", "\xc3\xbc"},
                              {"\xc3\xbc", "\xc3\xbc"}, {"\t", ""},       {"\xff", ""},
                              {"\x7f", "\x7f"},          {" ", " "}};
  for (const Special& sp : specials) {
    // There are always 19 letters around the special sequence: at = 3 gives three a's, the
    // sequence and sixteen b's, and the two ends put it first and last in the string.
    for (size_t at = 0; at <= 19; ++at) {
      const std::string before(at, 'a');
      const std::string after(19 - at, 'b');
      const std::string text = before + sp.json + after;
      const std::string kept = "{\"" + text + "\":{}}";
      const std::string skipped = "{\"m\":{\"manager\":{\"" + text + "\":[\"" + text + "\",null]}}}";
      auto keptRead = parseSurfaceIndex(kept, /*instanceOnly=*/true);
      auto skippedRead = parseSurfaceIndex(skipped, /*instanceOnly=*/true);
      auto skippedKept = parseSurfaceIndex(skipped, /*instanceOnly=*/false);
      if (sp.decoded.empty()) {
        ASSERT_FALSE(keptRead.ok()) << text;
        ASSERT_FALSE(skippedRead.ok()) << text;
        ASSERT_FALSE(skippedKept.ok()) << text;
        // Skipping a member must not loosen the checking, so the message, position included, has
        // to be the same whether the member is kept or not.
        EXPECT_EQ(skippedRead.failure().message, skippedKept.failure().message) << text;
        continue;
      }
      ASSERT_TRUE(keptRead.ok()) << text << ": " << keptRead.failure().message;
      EXPECT_EQ(keptRead->count(before + sp.decoded + after), 1u) << text;
      ASSERT_TRUE(skippedRead.ok()) << text << ": " << skippedRead.failure().message;
      // The receiver kind stays as a key with an empty map and only its members are dropped, so
      // at() still finds it.
      EXPECT_TRUE(skippedRead->at("m").at("manager").empty());
      ASSERT_TRUE(skippedKept.ok()) << text;
      EXPECT_EQ(skippedKept->at("m").at("manager").count(before + sp.decoded + after), 1u) << text;
    }
  }
}

}  // namespace
}  // namespace ormsight::surface
