#include "discovery/directory_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "discovery/module_name.h"

namespace ormsight {

namespace {

enum class EntryType { Directory, Regular, Other };

EntryType entryType(DIR* dir, const dirent* entry) {
#ifdef _DIRENT_HAVE_D_TYPE
  switch (entry->d_type) {
    case DT_DIR:
      return EntryType::Directory;
    case DT_REG:
      return EntryType::Regular;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::Other;
  }
#endif
  struct stat st;
  if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  if (S_ISREG(st.st_mode)) return EntryType::Regular;
  return EntryType::Other;
}

struct Pending {
  std::string path;
  bool directory;
};

struct Child {
  std::string name;
  bool directory;
  bool operator<(const Child& o) const { return name < o.name; }
};

// Reads the entries of one directory worth keeping: directories not pruned, wanted files.
// Returns false when the directory cannot be opened.
bool readChildren(const std::string& dirPath, bool followLink, const WalkVisitor& visitor, std::vector<Child>& out) {
  out.clear();
  // O_NOFOLLOW below the start: a directory swapped for a link after it was listed is not
  // entered. O_NONBLOCK so that nothing here can wait on a device or FIFO.
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  int fd = open(dirPath.c_str(), flags);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return false;
  }
  // readdir ends the same way on error and at the end; either way the directory is done.
  while (const dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    switch (entryType(dir, entry)) {
      case EntryType::Directory:
        if (visitor.enterDirectory(name)) out.push_back({std::string(name), true});
        break;
      case EntryType::Regular:
        if (visitor.wantFile(name)) out.push_back({std::string(name), false});
        break;
      case EntryType::Other:
        break;
    }
  }
  closedir(dir);
  return true;
}

}  // namespace

void walkDirectoryTree(std::string_view start, const WalkVisitor& visitor) {
  // An explicit stack and one open directory at a time: depth is bounded by memory, not by
  // the call stack or the descriptor limit. Children go on the stack in reverse name order,
  // so they come off it in name order and each subtree is finished before its next sibling.
  std::vector<Pending> pending;
  pending.push_back({std::string(start), true});
  std::vector<Child> children;
  bool isStart = true;
  while (!pending.empty()) {
    Pending item = std::move(pending.back());
    pending.pop_back();
    if (!item.directory) {
      visitor.regularFile(std::move(item.path));
      continue;
    }
    bool opened = readChildren(item.path, isStart, visitor, children);
    isStart = false;
    if (!opened) continue;
    std::sort(children.begin(), children.end());
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      pending.push_back({joinRootPath(item.path, it->name), it->directory});
    }
  }
}

}  // namespace ormsight
