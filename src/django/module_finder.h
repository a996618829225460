// Finds the file of a dotted module name under an ordered list of import roots, the way
// Python's path finder would for regular packages (`a/b/__init__.py`, `a/b.py`) and namespace
// packages (a directory without `__init__.py`).
#pragma once

#include <cstdint>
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

  // A finder over other roots that shares this one's answers about the file system: reading
  // the settings and then the apps probes the same package paths under both root lists.
  ModuleFinder withRoots(std::vector<std::string> roots) const {
    ModuleFinder f(std::move(roots));
    f.probes_ = probes_;
    return f;
  }

  std::optional<FoundModule> find(std::string_view moduleName) const;
  const std::vector<std::string>& roots() const { return roots_; }

 private:
  enum class Kind : uint8_t { Missing, File, Directory, Other };
  // What `path` is, asked of the file system once per path. A module name is probed as
  // `a/b/__init__.py`, `a/b.py` and `a/b` under every root, and the same names (the installed
  // apps, their `apps` modules, a workspace's imports of the same few packages, most of them
  // not installed) are looked up many times; below a root without the top-level package's
  // directory there is nothing to probe at all.
  Kind kindOf(const std::string& path) const;

  std::vector<std::string> roots_;
  struct Probes {
    std::mutex mu;
    std::unordered_map<std::string, Kind> kinds;
  };
  std::shared_ptr<Probes> probes_ = std::make_shared<Probes>();
};

// True when `name` is a dotted sequence of non-empty identifiers-like segments (no slashes,
// no empty segments, no leading dot): only such names are ever turned into paths.
bool isDottedModuleName(std::string_view name);

// The dotted name of the module read from `filePath` (absolute), named from the innermost of
// the import `roots` that holds it: a package under `src/` is imported as `pkg`, not `src.pkg`.
// Empty when no root holds the file.
std::string moduleNameUnderRoots(const std::vector<std::string>& roots, std::string_view filePath);

// True when `path` lies strictly inside the directory `dir`.
bool isUnderDirectory(std::string_view path, std::string_view dir);

}  // namespace ormsight::django
