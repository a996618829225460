// Whole-file reads of Python sources (isValidUtf8 of support/unicode_text.h checks them
// before they are parsed).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ormsight {

// Largest source file that is read. Positions are 32-bit offsets, so nothing above
// 4 GiB - 1 could be handled at all; well below that, one generated multi-hundred-megabyte
// "module" parsed on every pool thread at once would multiply the editor process's memory
// for no analysis value, so such files are dropped like unreadable ones.
inline constexpr size_t kMaxSourceBytes = size_t{64} << 20;

// Reads the whole regular file at `path`. Nothing when it cannot be opened, is not a regular
// file (directories, FIFOs, devices), is larger than kMaxSourceBytes, or a read fails.
// The open is non-blocking so that a FIFO swapped in for a file cannot stall the caller.
std::optional<std::string> readSourceFile(std::string_view path);

}  // namespace ormsight
