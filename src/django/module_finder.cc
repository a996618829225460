#include "django/module_finder.h"

#include <sys/stat.h>

namespace ormsight::django {

namespace {

bool isRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool isDottedModuleName(std::string_view name) {
  if (name.empty()) return false;
  bool segmentStart = true;
  for (char c : name) {
    if (c == '.') {
      if (segmentStart) return false;
      segmentStart = true;
      continue;
    }
    if (c == '/' || c == '\\' || c == '\0' || c == ' ') return false;
    segmentStart = false;
  }
  return !segmentStart;
}

std::optional<FoundModule> ModuleFinder::find(std::string_view moduleName) const {
  if (!isDottedModuleName(moduleName)) return std::nullopt;
  std::string relative(moduleName);
  for (char& c : relative) {
    if (c == '.') c = '/';
  }
  // A directory without __init__.py is a namespace package only if no root holds a regular
  // package or module of that name, as in Python's path finder.
  std::optional<FoundModule> namespacePackage;
  for (const std::string& root : roots_) {
    std::string base = root;
    if (!base.empty() && base.back() != '/') base += '/';
    base += relative;
    if (isRegularFile(base + "/__init__.py")) return FoundModule{base + "/__init__.py", base, true};
    if (isRegularFile(base + ".py")) {
      size_t slash = base.rfind('/');
      return FoundModule{base + ".py", base.substr(0, slash), false};
    }
    if (!namespacePackage && isDirectory(base)) namespacePackage = FoundModule{"", base, true};
  }
  return namespacePackage;
}

}  // namespace ormsight::django
