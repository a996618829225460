#include "support/text_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormsight {
namespace {

// Equal texts share one copy and distinct ones stay apart, through many table growths, a text
// longer than a block, and a move of the pool (the views must survive all of them).
TEST(TextPool, EqualTextsShareOneStableCopy) {
  TextPool pool;
  std::vector<std::string> texts;
  for (int i = 0; i < 20000; ++i) texts.push_back("app" + std::to_string(i % 97) + ".Model" + std::to_string(i));
  texts.push_back(std::string(100000, 'x'));
  texts.push_back(std::string(100000, 'x') + "y");
  std::vector<std::string_view> first;
  for (const std::string& t : texts) first.push_back(pool.intern(t));
  EXPECT_EQ(pool.size(), texts.size());

  TextPool moved = std::move(pool);
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string copy = texts[i];  // a different buffer with the same text
    std::string_view again = moved.intern(copy);
    EXPECT_EQ(again.data(), first[i].data()) << i;
    EXPECT_EQ(first[i], texts[i]) << i;
  }
  EXPECT_EQ(moved.size(), texts.size());
}

TEST(TextPool, EmptyAndPrefixTextsAreDistinct) {
  TextPool pool;
  EXPECT_TRUE(pool.intern("").empty());
  std::string_view ab = pool.intern("ab"), a = pool.intern("a"), abNul = pool.intern(std::string_view("ab\0", 3));
  EXPECT_EQ(ab, "ab");
  EXPECT_EQ(a, "a");
  EXPECT_EQ(abNul.size(), 3u);
  EXPECT_NE(ab.data(), a.data());
  EXPECT_EQ(pool.size(), 3u);
}

}  // namespace
}  // namespace ormsight
