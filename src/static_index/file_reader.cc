#include "static_index/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/file_descriptor.h"

namespace ormsight {

std::optional<std::string> readSourceFile(std::string_view path) {
  const std::string cpath(path);
  if (cpath.find('\0') != std::string::npos) return std::nullopt;
  int fd;
  do {
    fd = ::open(cpath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  FileDescriptor file(fd);

  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > kMaxSourceBytes) return std::nullopt;

  // The size is only a hint: the file may change while it is read. Read until end of file,
  // growing as needed, and refuse anything that ends up over the limit.
  std::string out;
  out.resize(static_cast<size_t>(st.st_size) + 1);
  size_t used = 0;
  for (;;) {
    if (used == out.size()) {
      if (out.size() > kMaxSourceBytes) return std::nullopt;
      out.resize(std::min(out.size() * 2, kMaxSourceBytes + 1));
    }
    const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // EAGAIN included: a regular file never legitimately gives it
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > kMaxSourceBytes) return std::nullopt;
  out.resize(used);
  return out;
}

}  // namespace ormsight
