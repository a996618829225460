/*
 * Answers module lookups from the file system and turns file paths back into dotted names. A
 * lookup checks the name, then walks the roots in order and probes candidate paths, whose answers
 * sit in a table shared by the finders made from one another. Entries are not refreshed, so a file
 * created after its path was first probed stays missing for those finders.
 */
#include "django/module_finder.h"

#include <sys/stat.h>

#include "discovery/module_name.h"

namespace ormsight::django {

// A dot while segmentStart is still set means an empty segment, so `.a` and `a..b` fail inside the
// loop; `a.` fails at the end, where the flag is set again.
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

ModuleFinder::Kind ModuleFinder::kindOf(const std::string& path) const {
  // Held across stat as well, so a second thread asking for the same path cannot read the Missing
  // placeholder before the real answer replaces it.
  std::lock_guard<std::mutex> lock(probes_->mu);
  auto [it, fresh] = probes_->kinds.try_emplace(path, Kind::Missing);
  if (fresh) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) it->second = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
  }
  return it->second;
}

std::optional<FoundModule> ModuleFinder::find(std::string_view moduleName) const {
  if (roots_.empty() || !isDottedModuleName(moduleName)) return std::nullopt;
  const size_t dot = moduleName.find('.');
  const std::string_view top = moduleName.substr(0, dot);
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
    // Below a root without the top-level package's directory there is nothing to find.
    if (dot != std::string_view::npos && kindOf(base + std::string(top)) != Kind::Directory) continue;
    base += relative;
    if (kindOf(base + "/__init__.py") == Kind::File) return FoundModule{base + "/__init__.py", base, true};
    if (kindOf(base + ".py") == Kind::File) {
      size_t slash = base.rfind('/');
      return FoundModule{base + ".py", base.substr(0, slash), false};
    }
    if (!namespacePackage && kindOf(base) == Kind::Directory) namespacePackage = FoundModule{"", base, true};
  }
  return namespacePackage;
}

// `dir` must come without a trailing slash. The slash test keeps siblings apart: `/w/src` holds
// `/w/src/a.py` but not `/w/src2/a.py`.
bool isUnderDirectory(std::string_view path, std::string_view dir) {
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

std::string moduleNameUnderRoots(const std::vector<std::string>& roots, std::string_view filePath) {
  const std::string* innermost = nullptr;
  for (const std::string& r : roots) {
    if (isUnderDirectory(filePath, r) && (!innermost || r.size() > innermost->size())) innermost = &r;
  }
  return innermost ? moduleNameFor(*innermost, filePath) : std::string();
}

}  // namespace ormsight::django
