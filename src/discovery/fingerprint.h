// Fingerprints of files, directories and the workspace, computed from relative path, size
// and modification time only (file contents are never read).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/failure.h"

namespace ormsight {

struct SourceEntry;

// The bytes hashed for one file: path, NUL, decimal size, ':', decimal mtime ("-" if negative).
std::string fileFingerprintMessage(std::string_view relativePath, uint64_t size, __int128 mtimeNs);

// Hex SHA-256 of fileFingerprintMessage.
std::string fileFingerprint(std::string_view relativePath, uint64_t size, __int128 mtimeNs);

// Decimal text of a nanosecond time, "-" prefixed when negative.
std::string formatMtimeNs(__int128 mtimeNs);

// Reads an optional "+"/"-" followed by decimal digits, fitting a signed 128-bit integer.
// Anything else fails with InvalidArg "mtime_ns must be a decimal integer".
Result<__int128> parseMtimeNs(std::string_view text);

// Hex SHA-256 of the empty input: the workspace fingerprint of an empty snapshot.
inline constexpr std::string_view kEmptyInputDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

struct DirectoryFingerprints {
  std::string workspace;  // fingerprint of the empty relative directory (or kEmptyInputDigest)
  std::vector<std::pair<std::string, std::string>> directories;  // bytewise by directory
};

// Directory and workspace fingerprints of snapshot entries; every directory is hashed once,
// children before parents, and the workspace directory itself last of all.
DirectoryFingerprints computeDirectoryFingerprints(const std::vector<SourceEntry>& entries);

}  // namespace ormsight
