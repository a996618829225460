#include "cache/cache_envelope.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "cache/envelope_codec.h"
#include "cache/workspace_cache_dir.h"
#include "support/file_descriptor.h"

namespace ormsight {

namespace {

// strerror_r comes in a GNU and an XSI flavour; these pick the text out of either.
[[maybe_unused]] const char* errorText(int rc, const char* buf) { return rc == 0 ? buf : "Unknown error"; }
[[maybe_unused]] const char* errorText(const char* text, const char*) { return text; }

Failure ioFailure(std::string_view description) {
  return genericFailure("io error: " + std::string(description));
}

// The system's text for `err` followed by " (os error N)".
Failure osFailure(int err) {
  char buf[256] = {0};
  std::string text = errorText(strerror_r(err, buf, sizeof buf), buf);
  return ioFailure(text + " (os error " + std::to_string(err) + ")");
}

// `mkdir -p` of the directory part of `path`.
Outcome createParentDirectories(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return Unit{};
  std::string dir(path.substr(0, slash));
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return Unit{};  // the file system root
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Unit{};
    return osFailure(ENOTDIR);
  }
  // Create each missing level from the top down; "exists" is fine if it is a directory.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i != dir.size() && dir[i] != '/') continue;
    if (dir[i - 1] == '/') continue;
    std::string prefix = dir.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) == 0) continue;
    int err = errno;
    if (err == EEXIST && stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return osFailure(err);
  }
  return Unit{};
}

Outcome writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osFailure(errno);
    }
    if (n == 0) return ioFailure("failed to write whole buffer");
    data += n;
    size -= static_cast<size_t>(n);
  }
  return Unit{};
}

Outcome syncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return osFailure(errno);
  }
  return Unit{};
}

// Makes the rename itself durable. Best effort: the new envelope is already in place, and
// some file systems refuse to sync a directory.
void syncParentDirectory(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? std::string(".")
                    : slash == 0                    ? std::string("/")
                                                    : std::string(path.substr(0, slash));
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  while (fsync(fd) != 0 && errno == EINTR) {
  }
  ::close(fd);
}

}  // namespace

Outcome saveCacheBlob(std::string_view path, std::string_view metadata, std::string_view payload) {
  if (path.empty()) return osFailure(ENOENT);
  if (Outcome made = createParentDirectories(path); !made) return made;

  const uint64_t metadataSection = varintSize(metadata.size()) + uint64_t{metadata.size()};
  if (metadataSection > 0xFFFFFFFFu) {
    return ioFailure("metadata section exceeds the largest unsigned 32-bit value (4294967295 bytes)");
  }
  std::string header(kEnvelopeMagic);
  appendVarint(header, kCacheSchemaVersion);
  appendVarint(header, metadataSection);
  appendVarint(header, metadata.size());
  std::string payloadPrefix;
  appendVarint(payloadPrefix, payload.size());

  const std::string tmp = std::string(path) + ".tmp";
  // O_NOFOLLOW: a link planted at the temporary name must not redirect the write elsewhere.
  // O_NONBLOCK: a FIFO there must not stall the caller (it then fails the regular-file check).
  FileDescriptor fd(open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (fd.get() < 0) return osFailure(errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return osFailure(errno);
  if (!S_ISREG(st.st_mode)) return ioFailure("temporary file " + tmp + " is not a regular file");
  for (std::string_view part : {std::string_view(header), metadata, std::string_view(payloadPrefix), payload}) {
    if (Outcome w = writeAll(fd.get(), part.data(), part.size()); !w) return w;
  }
  if (Outcome s = syncDescriptor(fd.get()); !s) return s;
  if (fd.close() != 0) return osFailure(errno);
  if (rename(tmp.c_str(), std::string(path).c_str()) != 0) return osFailure(errno);
  syncParentDirectory(path);
  return Unit{};
}

Result<std::optional<CacheBlob>> loadCacheBlob(std::string_view path) {
  const std::string target(path);
  // Plain reads, not a mapping: a mapped file truncated by another process raises SIGBUS,
  // which would take the host process down.
  FileDescriptor fd(open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<CacheBlob>();
    return osFailure(errno);
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) return osFailure(errno);
  if (S_ISDIR(st.st_mode)) return osFailure(EISDIR);
  if (!S_ISREG(st.st_mode)) return ioFailure(target + " is not a regular file");

  // Read what the file held when opened; a file that shrinks meanwhile decodes as truncated.
  // The buffer is not cleared first: on a large envelope that costs a third of the load.
  const size_t size = static_cast<size_t>(st.st_size);
  std::unique_ptr<char[]> file(new (std::nothrow) char[size]);
  if (!file) return ioFailure(target + " is too large to read into memory");
  size_t have = 0;
  while (have < size) {
    ssize_t n = ::read(fd.get(), file.get() + have, size - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osFailure(errno);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  fd.close();

  if (have < 4) return unexpectedEnd(4 - have);
  const std::string_view all(file.get(), have);
  EnvelopeReader header(all.substr(4));
  Result<uint32_t> schema = header.readU32();
  if (!schema) return schema.failure();
  Result<uint32_t> sectionLength = header.readU32();
  if (!sectionLength) return sectionLength.failure();
  if (all.substr(0, 4) != kEnvelopeMagic) {
    return genericFailure("bad magic: file does not look like a cache envelope");
  }
  if (*schema != kCacheSchemaVersion) {
    unlink(target.c_str());  // an envelope of another schema is never usable again
    return std::optional<CacheBlob>();
  }
  const size_t headerLength = 4 + header.offset();
  if (*sectionLength > all.size() - headerLength) return decodeFailure("truncated metadata");
  const size_t sectionEnd = headerLength + *sectionLength;

  EnvelopeReader metadataReader(all.substr(headerLength, *sectionLength));
  Result<std::string_view> metadata = metadataReader.readCountedBytes();
  if (!metadata) return metadata.failure();
  EnvelopeReader payloadReader(all.substr(sectionEnd));
  Result<std::string_view> payload = payloadReader.readCountedBytes();
  if (!payload) return payload.failure();
  return std::optional<CacheBlob>(CacheBlob(std::move(file), *metadata, *payload));
}

}  // namespace ormsight
