/*
 * Compares the decimal text of 128-bit integers with literal digits, the unsigned form as a
 * returned string and the signed form as an append.
 */
#include "support/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace ormsight {
namespace {

// Both sides of the 64-bit fast path, and the extremes of both 128-bit types.
TEST(Decimal, Values) {
  // Held in 128 bits so that adding 1 below gives 2^64 instead of wrapping to 0.
  const unsigned __int128 u64max = UINT64_MAX;
  EXPECT_EQ(decimalText(0), "0");
  EXPECT_EQ(decimalText(7), "7");
  EXPECT_EQ(decimalText(1734000000123ULL), "1734000000123");
  EXPECT_EQ(decimalText(u64max), "18446744073709551615");
  EXPECT_EQ(decimalText(u64max + 1), "18446744073709551616");
  EXPECT_EQ(decimalText(~static_cast<unsigned __int128>(0)), "340282366920938463463374607431768211455");

  // Shifting the all-ones pattern right by one clears the sign bit, leaving 2^127 - 1; the minimum
  // is built as -max - 1 because 2^127 itself does not fit the signed type.
  const __int128 max = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
  const __int128 min = -max - 1;
  const struct {
    __int128 value;
    const char* text;
  } signedCases[] = {
      {0, "0"},
      {-1, "-1"},
      {-static_cast<__int128>(u64max) - 1, "-18446744073709551616"},
      {min, "-170141183460469231731687303715884105728"},
      {max, "170141183460469231731687303715884105727"},
  };
  for (const auto& c : signedCases) {
    std::string out = "x";
    appendSignedDecimal(out, c.value);
    EXPECT_EQ(out, std::string("x") + c.text);  // appends, keeping what was there
  }
}

}  // namespace
}  // namespace ormsight
