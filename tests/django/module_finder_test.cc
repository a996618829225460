#include "django/module_finder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ormsight::django {
namespace {

namespace fs = std::filesystem;

struct Tree {
  fs::path root = fs::temp_directory_path() / ("ormsight-finder-" + std::to_string(::getpid()));
  Tree() {
    fs::remove_all(root);
    fs::create_directories(root);
  }
  ~Tree() { fs::remove_all(root); }
  void file(const std::string& rel) {
    fs::create_directories((root / rel).parent_path());
    std::ofstream(root / rel) << "\n";
  }
  void dir(const std::string& rel) { fs::create_directories(root / rel); }
  std::string path(const std::string& rel) const { return (root / rel).string(); }
};

// Roots in order, as on sys.path: a regular package or module in any root wins over a
// namespace directory in an earlier one; a submodule needs its top-level package's directory in
// the root that holds it; a module file is no package. Every question is asked twice, since
// the second answer comes from what the finder remembers of each root's top-level names.
TEST(ModuleFinder, FindsAsPythonsPathFinderDoes) {
  Tree t;
  t.dir("one/shop/sub");                 // a namespace package in the first root
  t.file("two/shop/__init__.py");        // a regular package in the second
  t.file("two/shop/sub/__init__.py");
  t.file("two/shop/models.py");
  t.file("one/plain.py");                // a module, not a package
  t.dir("two/plain/inner");              // a namespace directory of the same name, later
  t.dir("one/ns/deep");                  // namespace packages only
  ModuleFinder finder({t.path("one"), t.path("two")});
  struct Case {
    const char* name;
    const char* file;       // relative to the tree; "" for a namespace package
    const char* directory;  // relative to the tree
    bool isPackage;
  };
  const Case found[] = {
      {"shop", "two/shop/__init__.py", "two/shop", true},
      {"shop.sub", "two/shop/sub/__init__.py", "two/shop/sub", true},
      {"shop.models", "two/shop/models.py", "two/shop", false},
      {"plain", "one/plain.py", "one", false},
      {"plain.inner", "", "two/plain/inner", true},  // only the second root has a directory "plain"
      {"ns.deep", "", "one/ns/deep", true},
  };
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : found) {
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      auto m = finder.find(c.name);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->filePath, *c.file ? t.path(c.file) : "");
      EXPECT_EQ(m->directory, t.path(c.directory));
      EXPECT_EQ(m->isPackage, c.isPackage);
    }
    for (const char* missing : {"missing.models", "shop.missing", "shop..models"}) {
      EXPECT_FALSE(finder.find(missing)) << missing;
    }
  }
}

}  // namespace
}  // namespace ormsight::django
