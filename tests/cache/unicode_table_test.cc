// Checks the generated alphanumeric table against the Unicode Character Database installed on
// the machine, code point by code point: a stale or mis-generated table shows up here.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/unicode_tables.h"

namespace ormsight {
namespace {

constexpr const char* kUcd = "/usr/share/unicode";

TEST(UnicodeTables, MatchTheInstalledCharacterDatabase) {
  std::ifstream props(std::string(kUcd) + "/DerivedCoreProperties.txt");
  std::ifstream data(std::string(kUcd) + "/UnicodeData.txt");
  if (!props || !data) GTEST_SKIP() << "the unicode-data package is not installed";
  std::string firstLine;
  std::getline(props, firstLine);
  // The table can only be held to the version it is compared with, so another installed version
  // skips the test instead of reporting differences. Reading this line also consumes the header
  // before the loop below starts.
  if (firstLine.find("-15.0.0") == std::string::npos) GTEST_SKIP() << "other UCD version: " << firstLine;

  std::vector<bool> expected(0x110000, false);
  std::string line;
  while (std::getline(props, line)) {
    // Without a '#', find returns npos and substr keeps the whole line. A pure comment line
    // becomes empty and is dropped below for lack of a semicolon.
    line = line.substr(0, line.find('#'));
    size_t semi = line.find(';');
    if (semi == std::string::npos || line.find("Alphabetic", semi) == std::string::npos) continue;
    std::string cps = line.substr(0, semi);
    size_t dots = cps.find("..");
    unsigned long first = std::stoul(cps.substr(0, dots), nullptr, 16);
    // "0041..005A" gives 0x41 to 0x5A inclusive, while a lone "00AA" gives a range of one.
    unsigned long last = dots == std::string::npos ? first : std::stoul(cps.substr(dots + 2), nullptr, 16);
    for (unsigned long c = first; c <= last; ++c) expected[c] = true;
  }
  unsigned long rangeStart = 0;
  while (std::getline(data, line)) {
    std::stringstream fields(line);
    std::string cp, name, category;
    std::getline(fields, cp, ';');
    std::getline(fields, name, ';');
    std::getline(fields, category, ';');
    unsigned long c = std::stoul(cp, nullptr, 16);
    // UnicodeData.txt shortens big blocks to a First and a Last line. The start is held here until
    // the Last line, whose category then covers the whole block.
    if (name.find(", First>") != std::string::npos) {
      rangeStart = c;
      continue;
    }
    unsigned long first = name.find(", Last>") != std::string::npos ? rangeStart : c;
    // Number categories are added to the Alphabetic set, so a code point is expected if either
    // source marks it.
    if (category == "Nd" || category == "Nl" || category == "No") {
      for (unsigned long k = first; k <= c; ++k) expected[k] = true;
    }
  }
  size_t mismatches = 0;
  for (char32_t c = 0; c < 0x110000; ++c) {
    // Each difference is counted, but only the first five are printed.
    if (isUnicodeAlphanumeric(c) != expected[c] && ++mismatches <= 5) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c) << " expected " << expected[c];
    }
  }
  EXPECT_EQ(mismatches, 0u);
}

}  // namespace
}  // namespace ormsight
