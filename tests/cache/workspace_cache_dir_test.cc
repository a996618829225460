/*
 * Checks that a workspace root maps to one cache directory: the base, a readable label made from
 * the last path component, and the first 16 hex digits of the root's SHA-256. The expected paths
 * are rebuilt here from the same parts. The character classes that decide what may stay in a label
 * are checked next to it, as is the schema version number.
 */
#include "cache/workspace_cache_dir.h"

#include <gtest/gtest.h>

#include "support/sha256.h"
#include "support/unicode_tables.h"

namespace ormsight {
namespace {

TEST(WorkspaceCacheDir, LabelsAndJoining) {
  struct Case {
    const char* base;
    const char* root;
    const char* label;
  } cases[] = {
      {"/base", "/home/u/my project", "my-project"},
      {"/base", "/home/u/.hidden", "hidden"},
      {"/base", "/home/u/app_v2", "app_v2"},
      {"/base", "/home/u/app_v2/", "app_v2"},
      {"/base", "/home/u/app_v2/.", "app_v2"},
      {"/base", "/home/u/---", "workspace"},
      {"/base", "/home/u/!?", "workspace"},
      {"/base", "/", "workspace"},
      {"/base", "/home/..", "workspace"},
      {"/base", ".", "workspace"},
      {"/base", "", "workspace"},
      {"/base", "/w/Projekt-\xC3\x9C" "bersicht", "Projekt-\xC3\x9C" "bersicht"},
      {"/base", "/w/caf\xC3\xA9\xF0\x9F\x9A\x80x", "caf\xC3\xA9-x"},   // emoji -> hyphen
      {"/base", "/w/\xE2\x85\xA0\xC2\xBD\xD9\xA3", "\xE2\x85\xA0\xC2\xBD\xD9\xA3"},  // Nl, No, Nd stay
      {"/base", "/w/a\xE2\x80\x94" "b", "a-b"},  // em dash is punctuation
  };
  // The hash covers the root text exactly as given, so "/home/u/app_v2" and "/home/u/app_v2/"
  // share a label but get different directories.
  for (const Case& c : cases) {
    const std::string expected = std::string(c.base) + "/" + c.label + "-" + sha256Hex(c.root).substr(0, 16);
    EXPECT_EQ(workspaceCacheDir(c.base, c.root), expected) << c.root;
  }
  const std::string hash = sha256Hex("/r/ws").substr(0, 16);
  // An empty base adds no slash, which keeps the result relative, and a base that ends in a slash
  // does not get a second one.
  EXPECT_EQ(workspaceCacheDir("", "/r/ws"), "ws-" + hash);
  EXPECT_EQ(workspaceCacheDir("/base/", "/r/ws"), "/base/ws-" + hash);
  EXPECT_EQ(workspaceCacheDir("/", "/r/ws"), "/ws-" + hash);
  EXPECT_NE(workspaceCacheDir("b", "/r/ws"), workspaceCacheDir("b", "/r/ws/"));
}

// U+0345 is a combining mark that still counts as Alphabetic, and U+00D7 is a symbol lying among
// the Latin-1 letters, so neither general category nor neighbourhood is enough to decide.
TEST(UnicodeTables, AlphanumericClasses) {
  for (char32_t c : {U'a', U'Z', U'0', U'\u00DC', U'\u00AA', U'\u0663', U'\u2160', U'\u00BD', U'\u4E2D', U'\U00010400',
                     U'\u0345'}) {
    EXPECT_TRUE(isUnicodeAlphanumeric(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'_', U'-', U' ', U'/', U'\u00A0', U'\u2014', U'\U0001F680', U'\uFFFD', U'\u00D7', char32_t(0x10FFFF),
                     char32_t(0)}) {
    EXPECT_FALSE(isUnicodeAlphanumeric(c)) << static_cast<uint32_t>(c);
  }
}

TEST(CacheSchemaVersion, IsFourteen) { EXPECT_EQ(cacheSchemaVersion(), 14u); }

}  // namespace
}  // namespace ormsight
