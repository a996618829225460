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
  // Asked for every regular file; true hands its path to `regularFile`.
  std::function<bool(std::string_view name)> wantFile;
  // Receives the wanted files' paths (start joined with the names walked).
  std::function<void(std::string path)> regularFile;
};

// Walks the tree under `start`. A start that is a link to a directory is followed; a start
// that is missing or not a directory yields nothing. Files arrive in path-component order
// (siblings bytewise by name, a directory's contents right where its name sorts), so the
// result needs no sorting afterwards.
void walkDirectoryTree(std::string_view start, const WalkVisitor& visitor);

}  // namespace ormsight
