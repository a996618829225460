// Cache envelope files: two opaque byte strings (metadata, payload) under a schema version,
// written atomically (temporary sibling, full flush, rename) and read back with plain reads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/failure.h"

namespace ormsight {

// The envelope file as read, with its two parts: a multi-hundred-megabyte payload is handed on
// without being copied out of the bytes read from disk.
class CacheBlob {
 public:
  CacheBlob(std::unique_ptr<char[]> file, std::string_view metadata, std::string_view payload)
      : file_(std::move(file)), metadata_(metadata), payload_(payload) {}

  std::string_view metadata() const { return metadata_; }
  std::string_view payload() const { return payload_; }
  // Hands over the memory both parts lie in; the views stay valid as long as it lives.
  std::unique_ptr<char[]> releaseFile() && { return std::move(file_); }

 private:
  std::unique_ptr<char[]> file_;
  std::string_view metadata_, payload_;  // within file_
};

// Writes `path` + ".tmp", flushes it to the device and renames it onto `path`; creates missing
// parent directories. Failures (GenericFailure) read "io error: ..." with the system's text and
// " (os error N)". The file at `path` is never left partial and never damaged by a failure.
Outcome saveCacheBlob(std::string_view path, std::string_view metadata, std::string_view payload);

// Reads an envelope. std::nullopt when `path` does not exist or holds another schema version
// (that file is deleted). Failures (GenericFailure): "io error: ...", "decode error: ...",
// "bad magic: file does not look like a cache envelope"; the file then stays as it is.
Result<std::optional<CacheBlob>> loadCacheBlob(std::string_view path);

}  // namespace ormsight
