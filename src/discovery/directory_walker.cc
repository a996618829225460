#include "discovery/directory_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace

void walkDirectoryTree(std::string_view start, const WalkVisitor& visitor) {
  // An explicit stack of paths and one open directory at a time: depth is bounded by memory,
  // not by the stack or the descriptor limit.
  std::vector<std::string> pending;
  pending.emplace_back(start);
  bool isStart = true;
  while (!pending.empty()) {
    std::string dirPath = std::move(pending.back());
    pending.pop_back();
    // O_NOFOLLOW below the start: a directory swapped for a link after it was listed is not
    // entered. O_NONBLOCK so that nothing here can wait on a device or FIFO.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (isStart ? 0 : O_NOFOLLOW);
    isStart = false;
    int fd = open(dirPath.c_str(), flags);
    if (fd < 0) continue;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
      close(fd);
      continue;
    }
    // readdir ends the same way on error and at the end; either way the directory is done.
    while (const dirent* entry = readdir(dir)) {
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      switch (entryType(dir, entry)) {
        case EntryType::Directory:
          if (visitor.enterDirectory(name)) pending.push_back(joinRootPath(dirPath, name));
          break;
        case EntryType::Regular:
          visitor.regularFile(joinRootPath(dirPath, name), name);
          break;
        case EntryType::Other:
          break;
      }
    }
    closedir(dir);
  }
}

}  // namespace ormsight
