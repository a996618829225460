// Finds the file of a dotted module name under an ordered list of import roots, the way
// Python's path finder would for regular packages (`a/b/__init__.py`, `a/b.py`) and namespace
// packages (a directory without `__init__.py`).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ormsight::django {

struct FoundModule {
  std::string filePath;   // the module's file; empty for a namespace package
  std::string directory;  // the package's directory (for a package), else the file's directory
  bool isPackage = false;
};

class ModuleFinder {
 public:
  // Roots are searched in order; the first one holding the module wins, as on sys.path.
  explicit ModuleFinder(std::vector<std::string> roots) : roots_(std::move(roots)) {}

  std::optional<FoundModule> find(std::string_view moduleName) const;
  const std::vector<std::string>& roots() const { return roots_; }

 private:
  // Whether `root/top` is a directory, asked once per root and top-level name: a submodule
  // can only be under one, and the imports of a workspace name the same few packages (most
  // of them not installed) thousands of times.
  bool topIsDirectory(size_t root, std::string_view top) const;

  std::vector<std::string> roots_;
  struct TopCache {
    std::mutex mu;
    std::unordered_map<std::string, bool> isDirectory;  // "<root index>:<top>"
  };
  std::shared_ptr<TopCache> tops_ = std::make_shared<TopCache>();
};

// True when `name` is a dotted sequence of non-empty identifiers-like segments (no slashes,
// no empty segments, no leading dot): only such names are ever turned into paths.
bool isDottedModuleName(std::string_view name);

}  // namespace ormsight::django
