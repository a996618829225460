#include "static_index/file_reader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>

#include "support/file_descriptor.h"

namespace ormsight {

namespace {

// Where a read puts its bytes: a std::string for the one-off reads, a SourceBuffer for the
// reads of a whole workspace.
struct StringStorage {
  std::string& s;
  size_t capacity() const { return s.size(); }
  char* data() { return s.data(); }
  // Grows to at least `bytes`, keeping the first `keep` bytes.
  bool grow(size_t bytes, size_t /*keep*/) {
    s.resize(bytes);
    return true;
  }
};

template <typename Storage>
std::optional<size_t> readInto(std::string_view path, Storage storage) {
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
  const size_t statSize = static_cast<size_t>(st.st_size);

  // The size is only a hint: the file may change while it is read. Ask for one byte more than
  // it; a read that comes up short exactly at the stated size is the whole file, which
  // spares the second read that would only confirm the end. Otherwise read on until end of
  // file, growing as needed, and refuse anything that ends up over the limit.
  if (!storage.grow(statSize + 1, 0)) return std::nullopt;
  size_t used = 0;
  for (;;) {
    if (used == storage.capacity()) {
      if (storage.capacity() > kMaxSourceBytes) return std::nullopt;
      if (!storage.grow(std::min(storage.capacity() * 2, kMaxSourceBytes + 1), used)) return std::nullopt;
    }
    const size_t want = storage.capacity() - used;
    const ssize_t n = ::read(fd, storage.data() + used, want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;  // EAGAIN included: a regular file never legitimately gives it
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < want && used == statSize) break;
  }
  if (used > kMaxSourceBytes) return std::nullopt;
  return used;
}

}  // namespace

bool SourceBuffer::grow(size_t bytes, size_t keep) {
  if (bytes <= capacity_) return true;
  // Rounded to whole pages so that files of slowly growing sizes do not reallocate one
  // after another.
  size_t cap = std::max(bytes, std::min(capacity_ * 2, kMaxSourceBytes + 1));
  cap = (cap + 4095) & ~size_t{4095};
  std::unique_ptr<char[]> fresh(new (std::nothrow) char[cap]);  // uninitialised: reads fill it
  if (!fresh) return false;
  std::copy(data_.get(), data_.get() + keep, fresh.get());
  data_ = std::move(fresh);
  capacity_ = cap;
  return true;
}

void SourceBuffer::release() {
  size_ = 0;
  if (capacity_ > kRetainedBytes) {
    data_.reset();
    capacity_ = 0;
  }
}

std::optional<std::string_view> readSourceFileInto(std::string_view path, SourceBuffer& buffer) {
  struct BufferStorage {
    SourceBuffer& b;
    size_t capacity() const { return b.capacity_; }
    char* data() { return b.data_.get(); }
    bool grow(size_t bytes, size_t keep) { return b.grow(bytes, keep); }
  };
  buffer.size_ = 0;
  std::optional<size_t> used = readInto(path, BufferStorage{buffer});
  if (!used) return std::nullopt;
  buffer.size_ = *used;
  return buffer.text();
}

std::optional<std::string> readSourceFile(std::string_view path) {
  std::string out;
  std::optional<size_t> used = readInto(path, StringStorage{out});
  if (!used) return std::nullopt;
  out.resize(*used);
  return out;
}

}  // namespace ormsight
