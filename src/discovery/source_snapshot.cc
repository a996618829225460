#include "discovery/source_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <optional>

#include "discovery/directory_walker.h"
#include "discovery/fingerprint.h"
#include "discovery/module_name.h"
#include "discovery/path_components.h"
#include "support/task_pool.h"
#include "support/unicode_text.h"

namespace ormsight {

namespace {

constexpr std::array<std::string_view, 14> kSkippedDirectories = {
    ".hg",   "out",         ".git",        ".svn",        ".tox",         "dist",         "venv",
    ".venv", "build",       ".mypy_cache", ".ruff_cache", "__pycache__", "node_modules", ".pytest_cache",
};

// Pruned before descent. A name that is not valid UTF-8 is never pruned; the listed names
// are ASCII, so matching one of them already implies valid UTF-8.
bool isSkippedDirectory(std::string_view name) {
  if (name.size() > 1 && name[0] == '.') return isValidUtf8(name);
  return std::find(kSkippedDirectories.begin(), kSkippedDirectories.end(), name) != kSkippedDirectories.end();
}

bool isPythonSourceName(std::string_view name) {
  std::string_view ext;
  return fileExtension(name, ext) && ext == "py";
}

bool pathLess(const std::string& a, const std::string& b) { return comparePathComponents(a, b) < 0; }

std::string relativePathText(const std::string& path, std::string_view root) {
  std::vector<PathComponent> rest;
  if (!stripPathPrefix(path, root, rest)) return toUtf8Lossy(path);
  std::string out;
  for (size_t i = 0; i < rest.size(); ++i) {
    if (i > 0) out += '/';
    out += rest[i].text;
  }
  return toUtf8Lossy(out);
}

// Metadata follows links. A file that vanished, or was replaced by something that is not a
// regular file since the walk saw it, is dropped.
std::optional<SourceEntry> describeFile(const std::string& path, std::string_view root) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  SourceEntry e;
  e.size = static_cast<uint64_t>(st.st_size);
  e.mtimeNs = static_cast<__int128>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  e.relativePath = relativePathText(path, root);
  e.fingerprint = fileFingerprint(e.relativePath, e.size, e.mtimeNs);
  return e;
}

}  // namespace

std::vector<std::string> collectPythonFiles(std::string_view directory) {
  WalkFilter filter;
  filter.enterDirectory = [](std::string_view name) { return !isSkippedDirectory(name); };
  filter.wantFile = isPythonSourceName;
  // The walker delivers files in path-component order already.
  return walkDirectoryTree(directory, filter);
}

std::vector<std::string> snapshotSourcePaths(std::string_view root) {
  std::vector<std::string> paths = collectPythonFiles(root);
  // The same text a snapshot entry's relative path joins back to: a name that is not valid
  // UTF-8 becomes U+FFFD there, so such a file stays unreadable, as it always was.
  for (std::string& path : paths) path = joinRootPath(root, relativePathText(path, root));
  return paths;
}

SourceSnapshot takeSourceSnapshot(std::string_view root, const std::vector<std::string>& extraRoots) {
  std::vector<std::string> paths = collectPythonFiles(root);
  bool extended = false;
  for (const std::string& extra : extraRoots) {
    if (samePathComponents(extra, root)) continue;
    struct stat st;
    if (stat(extra.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::vector<std::string> more = collectPythonFiles(extra);
    paths.insert(paths.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    extended = true;
  }
  if (extended) {
    std::stable_sort(paths.begin(), paths.end(), pathLess);
    paths.erase(std::unique(paths.begin(), paths.end(),
                            [](const std::string& a, const std::string& b) { return samePathComponents(a, b); }),
                paths.end());
  }

  // Metadata and fingerprints on the pool, in chunks so that a few dozen bytes of hashing
  // per file are not dwarfed by the cost of handing out single indices.
  constexpr size_t kChunk = 64;
  const size_t chunks = (paths.size() + kChunk - 1) / kChunk;
  std::vector<std::vector<SourceEntry>> described(chunks);
  TaskPool::instance().parallelFor(chunks, [&](size_t c) {
    const size_t end = std::min(paths.size(), (c + 1) * kChunk);
    for (size_t i = c * kChunk; i < end; ++i) {
      if (auto e = describeFile(paths[i], root)) described[c].push_back(std::move(*e));
    }
  });

  SourceSnapshot snap;
  snap.root = toUtf8Lossy(root);
  snap.entries.reserve(paths.size());
  for (auto& chunk : described) {
    for (auto& e : chunk) snap.entries.push_back(std::move(e));
  }
  DirectoryFingerprints dirs = computeDirectoryFingerprints(snap.entries);
  snap.fingerprint = std::move(dirs.workspace);
  snap.directoryFingerprints = std::move(dirs.directories);
  return snap;
}

}  // namespace ormsight
