#include "discovery/directory_walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "discovery/module_name.h"
#include "support/task_pool.h"

namespace ormsight {

namespace {

enum class EntryType { Directory, Regular, Other };

// The kernel's record for getdents64. The raw system call reads a whole batch of entries into
// the walk's one buffer: opendir/readdir would add an fcntl, an fstat and a buffer
// allocation for every directory, and a workspace has thousands of them.
struct KernelDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

EntryType entryType(int dirFd, unsigned char type, const char* name) {
  switch (type) {
    case DT_DIR:
      return EntryType::Directory;
    case DT_REG:
      return EntryType::Regular;
    case DT_UNKNOWN:
      break;
    default:
      return EntryType::Other;
  }
  // Some file systems do not say; ask without following a link.
  struct stat st;
  if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return EntryType::Other;
  if (S_ISDIR(st.st_mode)) return EntryType::Directory;
  if (S_ISREG(st.st_mode)) return EntryType::Regular;
  return EntryType::Other;
}

struct Child {
  std::string name;
  bool directory;
  bool operator<(const Child& o) const { return name < o.name; }
};

// One directory on the path from a subtree's top to where its walk is: its descriptor
// (while held), its path, and its kept children in name order with the next one to visit.
struct Frame {
  int fd = -1;
  std::string path;
  std::vector<Child> children;
  size_t next = 0;
};

// Descriptors one subtree walk holds at once: one per directory on its current path, up to
// this depth. Deeper directories are read and closed at once and their subdirectories
// opened by full path, so a pathological depth cannot run the process out of descriptors.
constexpr size_t kHeldDescriptors = 32;

// Opens a directory for listing. O_NOFOLLOW below the start: a directory swapped for a link
// after it was listed is not entered. O_NONBLOCK so that nothing here can wait on a device
// or FIFO. Relative to the parent's descriptor when there is one, which spares the kernel
// the lookup of every leading component.
int openDirectory(int parentFd, const char* nameOrPath, bool followLink) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW);
  int fd;
  do {
    fd = ::openat(parentFd >= 0 ? parentFd : AT_FDCWD, nameOrPath, flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The kernel fills it; nothing is read from it that the kernel did not write, so it is not
// zeroed first (a walk has up to one per subtree, and zeroing them showed in small inits).
constexpr size_t kDirentBuffer = 32 * 1024;
std::unique_ptr<char[]> direntBuffer() { return std::make_unique_for_overwrite<char[]>(kDirentBuffer); }

// Reads the entries of the directory open at `fd` worth keeping (directories not pruned,
// wanted files) into `out`, sorted by name. An error ends the listing like its end does.
void readChildren(int fd, const WalkFilter& filter, char* buffer, std::vector<Child>& out) {
  out.clear();
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, kDirentBuffer);
    if (n <= 0) break;
    for (long pos = 0; pos < n;) {
      const char* record = buffer + pos;
      const auto* entry = reinterpret_cast<const KernelDirent64*>(record);
      pos += entry->reclen;
      const char* name = record + offsetof(KernelDirent64, name);
      const std::string_view view(name);
      if (view == "." || view == "..") continue;
      switch (entryType(fd, entry->type, name)) {
        case EntryType::Directory:
          if (filter.enterDirectory(view)) out.push_back({std::string(view), true});
          break;
        case EntryType::Regular:
          if (filter.wantFile(view)) out.push_back({std::string(view), false});
          break;
        case EntryType::Other:
          break;
      }
    }
  }
  std::sort(out.begin(), out.end());
}

// Walks the subtree of the directory `name` below `parentFd` (its path is `path`), depth
// first, appending the wanted files in path-component order. An explicit stack: depth is
// bounded by memory, not by the call stack.
void walkSubtree(int parentFd, const std::string& name, std::string path, const WalkFilter& filter,
                 std::vector<std::string>& files) {
  const std::unique_ptr<char[]> buffer = direntBuffer();
  std::vector<Frame> frames;
  size_t depth = 0;  // frames in use; the others keep their vectors' storage for reuse
  // Running out of memory mid-walk must not leak the descriptors of the current path.
  struct CloseHeld {
    std::vector<Frame>& frames;
    ~CloseHeld() {
      for (Frame& f : frames) {
        if (f.fd >= 0) ::close(f.fd);
      }
    }
  } closeHeld{frames};
  auto push = [&](int fd, std::string dirPath) {
    if (frames.size() == depth) {
      try {
        frames.emplace_back();
      } catch (...) {
        ::close(fd);
        throw;
      }
    }
    Frame& f = frames[depth++];
    f.fd = fd;
    f.path = std::move(dirPath);
    f.next = 0;
    readChildren(fd, filter, buffer.get(), f.children);
    if (depth > kHeldDescriptors) {
      ::close(fd);
      f.fd = -1;
    }
  };
  const int topFd = parentFd >= 0 ? openDirectory(parentFd, name.c_str(), false)
                                  : openDirectory(-1, path.c_str(), false);
  if (topFd < 0) return;
  push(topFd, std::move(path));
  while (depth > 0) {
    Frame& top = frames[depth - 1];
    if (top.next == top.children.size()) {
      if (top.fd >= 0) ::close(top.fd);
      top.fd = -1;
      --depth;
      continue;
    }
    const Child& child = top.children[top.next++];
    std::string childPath = joinRootPath(top.path, child.name);
    if (!child.directory) {
      files.push_back(std::move(childPath));
      continue;
    }
    const int fd = top.fd >= 0 ? openDirectory(top.fd, child.name.c_str(), false)
                               : openDirectory(-1, childPath.c_str(), false);
    if (fd < 0) continue;
    push(fd, std::move(childPath));  // may reallocate `frames`: `top` is not used after this
  }
}

// The top of the tree is listed on the calling thread, level by level, until there are
// enough subdirectories to share out; each of those is then walked whole by one pool thread.
// A workspace's directories are very unevenly sized (one app's locale tree can hold a
// thousand), so a few dozen pieces keep both cores busy to the end.
constexpr size_t kSubtreesWanted = 64;
constexpr int kListedLevels = 3;

// A directory of the listed top: its descriptor, path and children; for each child
// directory, the listed node or the subtree task that covers it.
struct TopNode {
  int fd = -1;
  std::string path;
  std::vector<Child> children;
  std::vector<size_t> covered;  // per child: node index, task index, or kNone
  std::vector<bool> isNode;
};
constexpr size_t kNone = SIZE_MAX;

struct SubtreeTask {
  size_t parent;  // node index
  size_t child;   // index in the parent's children
  std::vector<std::string> files;
};

}  // namespace

std::vector<std::string> walkDirectoryTree(std::string_view start, const WalkFilter& filter) {
  std::vector<std::string> files;
  const std::string startPath(start);
  // A NUL byte names no path the system could open; the text before it is another path.
  if (startPath.find('\0') != std::string::npos) return files;
  const std::unique_ptr<char[]> buffer = direntBuffer();
  std::vector<TopNode> nodes(1);
  // Every listed directory's descriptor is closed on the way out, an exception included.
  struct CloseListed {
    std::vector<TopNode>& nodes;
    ~CloseListed() {
      for (TopNode& n : nodes) {
        if (n.fd >= 0) ::close(n.fd);
      }
    }
  } closeListed{nodes};
  nodes[0].fd = openDirectory(-1, startPath.c_str(), true);
  if (nodes[0].fd < 0) return files;
  nodes[0].path = startPath;
  readChildren(nodes[0].fd, filter, buffer.get(), nodes[0].children);

  // Children directories of the newest level, to list or to hand out.
  std::vector<std::pair<size_t, size_t>> frontier;
  auto collectFrontier = [&](size_t node) {
    TopNode& n = nodes[node];
    n.covered.assign(n.children.size(), kNone);
    n.isNode.assign(n.children.size(), false);
    for (size_t c = 0; c < n.children.size(); ++c) {
      if (n.children[c].directory) frontier.push_back({node, c});
    }
  };
  collectFrontier(0);
  for (int level = 1; level < kListedLevels && !frontier.empty() && frontier.size() < kSubtreesWanted; ++level) {
    std::vector<std::pair<size_t, size_t>> listing = std::move(frontier);
    frontier.clear();
    for (auto [parent, child] : listing) {
      const size_t index = nodes.size();
      nodes.emplace_back();  // before the open, so that the descriptor always has an owner
      const int fd = openDirectory(nodes[parent].fd, nodes[parent].children[child].name.c_str(), false);
      if (fd < 0) {
        nodes.pop_back();
        continue;
      }
      nodes[index].fd = fd;
      nodes[index].path = joinRootPath(nodes[parent].path, nodes[parent].children[child].name);
      readChildren(fd, filter, buffer.get(), nodes[index].children);
      nodes[parent].covered[child] = index;
      nodes[parent].isNode[child] = true;
      collectFrontier(index);
    }
  }

  std::vector<SubtreeTask> tasks;
  tasks.reserve(frontier.size());
  for (auto [parent, child] : frontier) {
    nodes[parent].covered[child] = tasks.size();
    tasks.push_back({parent, child, {}});
  }
  TaskPool::instance().parallelFor(tasks.size(), [&](size_t i) {
    SubtreeTask& t = tasks[i];
    const TopNode& parent = nodes[t.parent];
    const std::string& name = parent.children[t.child].name;
    walkSubtree(parent.fd, name, joinRootPath(parent.path, name), filter, t.files);
  });

  // Stitch the pieces together in name order; the listed top is at most kListedLevels deep.
  auto emit = [&](auto& self, size_t node) -> void {
    const TopNode& n = nodes[node];
    for (size_t c = 0; c < n.children.size(); ++c) {
      if (!n.children[c].directory) {
        files.push_back(joinRootPath(n.path, n.children[c].name));
      } else if (n.covered[c] == kNone) {
        continue;  // could not be opened
      } else if (n.isNode[c]) {
        self(self, n.covered[c]);
      } else {
        std::vector<std::string>& part = tasks[n.covered[c]].files;
        files.insert(files.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
        part = {};
      }
    }
  };
  emit(emit, 0);
  return files;
}

}  // namespace ormsight
