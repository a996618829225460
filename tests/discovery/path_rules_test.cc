/*
 * Checks the path rules that discovery builds on: splitting into components, ordering and prefix
 * tests on them, and deriving Python module names and file extensions. All cases are plain
 * strings, and nothing is read from disk. The module names depend on the component rules, since
 * the root has to be stripped as a prefix first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discovery/module_name.h"
#include "discovery/path_components.h"

namespace ormsight {
namespace {

TEST(PathComponents, SortsByComponentsNotByWholeText) {
  // Comparing whole strings would put "a-b.py" and "a.py" before "a/b.py", because '-' (0x2D) and
  // '.' (0x2E) sort below '/' (0x2F). By components, "a" is shorter than "a-b.py" and comes first,
  // which keeps a directory's files together.
  std::vector<std::string> paths = {"a-b.py", "a/c/d.py", "a/b.py", "a.py", "A/z.py", "a/\xff.py"};
  std::sort(paths.begin(), paths.end(),
            [](const std::string& x, const std::string& y) { return comparePathComponents(x, y) < 0; });
  // Components compare bytewise as unsigned values: "A" < "a" < "a-b.py" < "a.py", and 0xFF last.
  std::vector<std::string> expected = {"A/z.py", "a/b.py", "a/c/d.py", "a/\xff.py", "a-b.py", "a.py"};
  EXPECT_EQ(paths, expected);
}

TEST(PathComponents, EqualityIgnoresRepeatedSlashesAndInnerDots) {
  EXPECT_TRUE(samePathComponents("a//b/./c.py", "a/b/c.py"));
  EXPECT_TRUE(samePathComponents("ws/", "ws"));
  EXPECT_FALSE(samePathComponents("./ws", "ws"));  // a leading "." is a component
  EXPECT_FALSE(samePathComponents("/ws", "ws"));
  EXPECT_FALSE(samePathComponents("a/../b", "b"));  // ".." is kept, not resolved

  std::vector<PathComponent> rest;
  ASSERT_TRUE(stripPathPrefix("ws//pkg/./m.py", "ws/", rest));
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].text, "pkg");
  EXPECT_EQ(rest[1].text, "m.py");
  EXPECT_FALSE(stripPathPrefix("wsx/m.py", "ws", rest));  // not a component-wise prefix
}

// Only the last extension is dropped, so "a.b.py" gives "a.b". A path outside the root keeps all
// its components, the leading "/" among them: "/opt/x.py" is "/", "opt" and "x", joined as
// "/.opt.x".
TEST(ModuleName, Table) {
  struct Case {
    const char* root;
    const char* path;
    const char* module;
  } cases[] = {
      {"ws", "ws/blog/models.py", "blog.models"},
      {"ws", "ws/blog/__init__.py", "blog"},
      {"ws", "ws/__init__.py", ""},
      {"ws/", "ws//src/app/views.py", "src.app.views"},
      {"ws", "ws/pkg/a.b.py", "pkg.a.b"},
      {"ws", "ws/pkg/.hidden", "pkg..hidden"},
      {"ws", "/opt/x.py", "/.opt.x"},
      {"ws", "other/../x.py", "other....x"},
      {"ws", "./x.py", "..x"},
      {"/srv/ws", "/srv/ws/m.py", "m"},
  };
  for (const Case& c : cases) EXPECT_EQ(moduleNameFor(c.root, c.path), c.module) << c.path;
}

TEST(ModuleName, PackageInitFlag) {
  // The last component must match the name in full.
  EXPECT_TRUE(isPackageInitFile("ws/blog/__init__.py"));
  EXPECT_TRUE(isPackageInitFile("__init__.py"));
  EXPECT_FALSE(isPackageInitFile("ws/blog/__init__.pyi"));
  EXPECT_FALSE(isPackageInitFile("ws/__init__/models.py"));
  EXPECT_FALSE(isPackageInitFile("ws/x__init__.py"));
}

TEST(ModuleName, JoinRootPath) {
  EXPECT_EQ(joinRootPath("ws", "a.py"), "ws/a.py");
  EXPECT_EQ(joinRootPath("ws/", "a.py"), "ws/a.py");
  EXPECT_EQ(joinRootPath("", "a.py"), "a.py");
  EXPECT_EQ(joinRootPath("/", "a.py"), "/a.py");
}

TEST(FileExtension, OnlyTextAfterTheLastDotOfANameNotStartingWithIt) {
  struct Case {
    const char* name;
    const char* ext;  // nullptr: no extension
  } cases[] = {
      {"models.py", "py"}, {"a.b.py", "py"}, {".py", nullptr},   {"..", nullptr},
      {"..py", "py"},      {"x.", ""},       {"noext", nullptr}, {"models.py~", "py~"},
  };
  for (const Case& c : cases) {
    std::string_view ext;
    bool has = fileExtension(c.name, ext);
    EXPECT_EQ(has, c.ext != nullptr) << c.name;
    // Guards the comparison against a null expectation when the check above has already failed.
    if (has && c.ext) {
      EXPECT_EQ(ext, c.ext) << c.name;
    }
  }
}

}  // namespace
}  // namespace ormsight
