// The module name rule: dotted module names and the package-init flag from file paths.
#pragma once

#include <string>
#include <string_view>

namespace ormsight {

// blog/models.py -> blog.models, blog/__init__.py -> blog, __init__.py -> "",
// a file outside the root such as /opt/x.py -> /.opt.x.
std::string moduleNameFor(std::string_view root, std::string_view filePath);

// True when the last component of `filePath` is exactly "__init__.py".
bool isPackageInitFile(std::string_view filePath);

// Joins a relative path onto a root: inserts "/" unless root is empty or already ends
// with "/".
std::string joinRootPath(std::string_view root, std::string_view relativePath);

}  // namespace ormsight
