// Cache envelope files: two opaque byte strings (metadata, payload) under a schema version,
// written atomically (temporary sibling, full flush, rename) and read back with plain reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/failure.h"

namespace ormsight {

struct CacheBlob {
  std::string metadata;
  std::string payload;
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
