/*
 * Derives dotted module names by splitting a file path into components, removing the root's, and
 * joining what is left with dots.
 */
#include "discovery/module_name.h"

#include <vector>

#include "discovery/path_components.h"
#include "support/unicode_text.h"

namespace ormsight {

std::string moduleNameFor(std::string_view root, std::string_view filePath) {
  std::vector<PathComponent> parts;
  // Outside the root the whole path is used, and its root component "/" becomes the first part of
  // the name.
  if (!stripPathPrefix(filePath, root, parts)) parts = pathComponents(filePath);
  // Drop the extension of the last component (pkg/a.b.py -> pkg/a.b; .hidden stays).
  std::string_view lastStem;
  bool stemmed = false;
  if (!parts.empty() && parts.back().kind == ComponentKind::Normal) {
    std::string_view ext;
    std::string_view name = parts.back().text;
    if (fileExtension(name, ext)) {
      // The extra 1 is the dot: "a.b.py" has 6 bytes, and 6 - 2 - 1 leaves "a.b".
      lastStem = name.substr(0, name.size() - ext.size() - 1);
      stemmed = true;
    }
  }
  if (stemmed) parts.back().text = lastStem;
  // Compared after the extension is gone, so "blog/__init__.pyi" also becomes "blog".
  if (!parts.empty() && parts.back().kind == ComponentKind::Normal && parts.back().text == "__init__") {
    parts.pop_back();
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '.';
    out += toUtf8Lossy(parts[i].text);
  }
  return out;
}

// Compares the full file name, extension included, so "__init__.pyi" does not count here although
// moduleNameFor drops it.
bool isPackageInitFile(std::string_view filePath) {
  std::vector<PathComponent> parts = pathComponents(filePath);
  return !parts.empty() && parts.back().kind == ComponentKind::Normal && parts.back().text == "__init__.py";
}

std::string joinRootPath(std::string_view root, std::string_view relativePath) {
  std::string out;
  out.reserve(root.size() + 1 + relativePath.size());
  out += root;
  if (!root.empty() && root.back() != '/') out += '/';
  out += relativePath;
  return out;
}

}  // namespace ormsight
