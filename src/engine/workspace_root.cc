#include <string_view>
#include <vector>

#include "engine/native_state.h"

namespace ormsight::engine {

namespace {

// Components of a root for comparison: a leading "/" is a component of its own, empty
// components and "." components (except a leading one) are dropped, ".." is kept as is.
std::vector<std::string_view> rootComponents(std::string_view path) {
  std::vector<std::string_view> out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out.push_back("/");
    i = 1;
  }
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    i = j + 1;
  }
  return out;
}

}  // namespace

bool sameWorkspaceRoot(std::string_view a, std::string_view b) {
  if (a == b) return true;
  return rootComponents(a) == rootComponents(b);
}

}  // namespace ormsight::engine
