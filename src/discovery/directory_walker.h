// A depth-first directory walker over opendir/readdir. Entry types come from the directory
// itself (lstat when the file system does not say), links below the start are never followed,
// and an entry that cannot be read is skipped without ending the walk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ormsight {

struct WalkVisitor {
  // Asked for every directory below the start before it is opened; false prunes it.
  std::function<bool(std::string_view name)> enterDirectory;
  // Called for every regular file with its path (start joined with the names walked) and name.
  std::function<void(const std::string& path, std::string_view name)> regularFile;
};

// Walks the tree under `start`. A start that is a link to a directory is followed; a start
// that is missing or not a directory yields nothing.
void walkDirectoryTree(std::string_view start, const WalkVisitor& visitor);

}  // namespace ormsight
