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
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto shop = finder.find("shop");
    ASSERT_TRUE(shop);
    EXPECT_EQ(shop->filePath, t.path("two/shop/__init__.py"));
    EXPECT_TRUE(shop->isPackage);
    auto sub = finder.find("shop.sub");
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->filePath, t.path("two/shop/sub/__init__.py"));
    auto models = finder.find("shop.models");
    ASSERT_TRUE(models);
    EXPECT_EQ(models->filePath, t.path("two/shop/models.py"));
    EXPECT_FALSE(models->isPackage);
    auto plain = finder.find("plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->filePath, t.path("one/plain.py"));
    auto inner = finder.find("plain.inner");  // only the second root has a directory "plain"
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->filePath, "");
    EXPECT_EQ(inner->directory, t.path("two/plain/inner"));
    auto deep = finder.find("ns.deep");
    ASSERT_TRUE(deep);
    EXPECT_EQ(deep->directory, t.path("one/ns/deep"));
    EXPECT_FALSE(finder.find("missing.models"));
    EXPECT_FALSE(finder.find("shop.missing"));
    EXPECT_FALSE(finder.find("shop..models"));
  }
}

}  // namespace
}  // namespace ormsight::django
