// Per-workspace cache directory names and the cache schema version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormsight {

inline constexpr uint32_t kCacheSchemaVersion = 14;

// The schema version every envelope is written with and the only one loaded.
inline uint32_t cacheSchemaVersion() { return kCacheSchemaVersion; }

// baseDir joined with "<label>-<16 hex digits>": the label is the root's last component
// with every non-alphanumeric, non-underscore character made a hyphen, hyphens trimmed,
// "workspace" when nothing is left; the digits start the SHA-256 of the root text.
// Pure: touches no file.
std::string workspaceCacheDir(std::string_view baseDir, std::string_view root);

}  // namespace ormsight
