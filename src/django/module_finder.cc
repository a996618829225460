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

bool ModuleFinder::topIsDirectory(size_t root, std::string_view top) const {
  std::string key = std::to_string(root);
  key += ':';
  key += top;
  std::lock_guard<std::mutex> lock(tops_->mu);
  auto [it, fresh] = tops_->isDirectory.try_emplace(std::move(key), false);
  if (fresh) {
    std::string path = roots_[root];
    if (!path.empty() && path.back() != '/') path += '/';
    path += top;
    it->second = isDirectory(path);
  }
  return it->second;
}

std::optional<FoundModule> ModuleFinder::find(std::string_view moduleName) const {
  if (!isDottedModuleName(moduleName)) return std::nullopt;
  const size_t dot = moduleName.find('.');
  const std::string_view top = moduleName.substr(0, dot);
  std::string relative(moduleName);
  for (char& c : relative) {
    if (c == '.') c = '/';
  }
  // A directory without __init__.py is a namespace package only if no root holds a regular
  // package or module of that name, as in Python's path finder.
  std::optional<FoundModule> namespacePackage;
  for (size_t r = 0; r < roots_.size(); ++r) {
    // Below a root without the top-level package's directory there is nothing to find.
    if (dot != std::string_view::npos && !topIsDirectory(r, top)) continue;
    const std::string& root = roots_[r];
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
