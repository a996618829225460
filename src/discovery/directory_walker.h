// A depth-first directory walker over getdents64, each directory opened relative to its
// parent's descriptor. Entry types come from the directory itself (lstat when the file system
// does not say), links below the start are never followed, and an entry that cannot be read
// is skipped without ending the walk.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ormsight {

// Which entries the walk keeps. Both are called from several threads at once.
struct WalkFilter {
  // Asked for every directory below the start before it is opened; false prunes it.
  std::function<bool(std::string_view name)> enterDirectory;
  // Asked for every regular file; true lists its path.
  std::function<bool(std::string_view name)> wantFile;
};

// Walks the tree under `start` and returns the wanted files' paths (start joined with the
// names walked). A start that is a link to a directory is followed; a start that is missing,
// not a directory or holds a NUL byte (no path the system could open) yields nothing. Files
// come in path-component order (siblings bytewise by name, a directory's contents right
// where its name sorts), so the result needs no sorting afterwards. The subtrees below the
// top levels are walked on the task pool. May throw std::bad_alloc.
std::vector<std::string> walkDirectoryTree(std::string_view start, const WalkFilter& filter);

}  // namespace ormsight
