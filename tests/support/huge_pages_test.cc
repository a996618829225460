#include "support/huge_pages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormsight {
namespace {

// The hint never changes what the vector holds: elements already there are kept, the capacity
// is at least what was asked, and small or empty requests leave the vector alone.
TEST(HugePages, ReserveKeepsContentsAndCapacity) {
  std::vector<std::string> v{"a", "b"};
  reserveOnHugePages(v, size_t{1} << 20);
  EXPECT_GE(v.capacity(), size_t{1} << 20);
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b"}));
  v.resize(size_t{1} << 20, "x");  // touches every page of the advised storage
  EXPECT_EQ(v.back(), "x");

  std::vector<int> empty;
  reserveOnHugePages(empty, 0);
  EXPECT_EQ(empty.capacity(), 0u);
  std::vector<int> small{1, 2, 3};
  const int* before = small.data();
  reserveOnHugePages(small, 2);
  EXPECT_EQ(small.data(), before);
  adviseHugePages(nullptr, size_t{64} << 20);  // nothing to advise: no effect, no crash
}

}  // namespace
}  // namespace ormsight
