// The workspace walk: the Python sources of a workspace with size, modification time and
// fingerprints of files, directories and the whole workspace. Never fails: unreadable or
// vanished entries and a missing root only make the result smaller.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ormsight {

struct SourceEntry {
  __int128 mtimeNs = 0;      // seconds * 1e9 + nanoseconds; negative before 1970
  std::string relativePath;  // "/"-joined components below the root, UTF-8
  std::string fingerprint;   // 64 lower-case hex digits
  uint64_t size = 0;
};

struct SourceSnapshot {
  std::string root;         // the root as passed, UTF-8 (invalid bytes become U+FFFD)
  std::string fingerprint;  // workspace fingerprint
  std::vector<SourceEntry> entries;  // sorted by path components
  // (relative directory, fingerprint), bytewise ascending by directory.
  std::vector<std::pair<std::string, std::string>> directoryFingerprints;
};

// Walks `root` and every extra root that is an existing directory other than `root`,
// de-duplicates, reads metadata and computes fingerprints on the task pool.
SourceSnapshot takeSourceSnapshot(std::string_view root, const std::vector<std::string>& extraRoots);

// The files takeSourceSnapshot(root, {}) lists, as `root` joined with their relative paths,
// without their metadata and fingerprints: a rebuild reads every file anyway, and the stat
// and the hashing per file were most of the walk's cost. A file that vanishes after the
// walk saw it is listed here and fails to read later, where the snapshot would have dropped it.
std::vector<std::string> snapshotSourcePaths(std::string_view root);

// Python sources (extension exactly "py", regular files, no links below the start) under
// `directory`, skipping tool and environment directories, sorted by path components.
// Paths are `directory` joined with the names walked.
std::vector<std::string> collectPythonFiles(std::string_view directory);

}  // namespace ormsight
