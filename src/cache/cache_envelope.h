// Cache envelope files: two opaque byte strings (metadata, payload) under a schema version,
// written atomically (temporary sibling, full flush, rename) and read back with plain reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/failure.h"

namespace ormsight {

// The envelope file as read, with the places of its two parts: a multi-hundred-megabyte payload
// is handed on without being copied out of the bytes read from disk.
class CacheBlob {
 public:
  // Places are offsets, not views: moving a short string moves its characters too.
  CacheBlob(std::string file, size_t metadataAt, size_t metadataLength, size_t payloadAt, size_t payloadLength)
      : metadataAt_(metadataAt),
        metadataLength_(metadataLength),
        payloadAt_(payloadAt),
        payloadLength_(payloadLength),
        file_(std::move(file)) {}

  std::string_view metadata() const { return std::string_view(file_).substr(metadataAt_, metadataLength_); }
  std::string_view payload() const { return std::string_view(file_).substr(payloadAt_, payloadLength_); }
  size_t payloadOffset() const { return payloadAt_; }
  // Hands over the whole file; payload() then lies at payloadOffset() within it.
  std::string releaseFile() && { return std::move(file_); }

 private:
  size_t metadataAt_, metadataLength_, payloadAt_, payloadLength_;
  std::string file_;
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
