// Whole-file reads of Python sources (isValidUtf8 of support/unicode_text.h checks them
// before they are parsed).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ormsight {

// Largest source file that is read. Positions are 32-bit offsets, so nothing above
// 4 GiB - 1 could be handled at all; well below that, one generated multi-hundred-megabyte
// "module" parsed on every pool thread at once would multiply the editor process's memory
// for no analysis value, so such files are dropped like unreadable ones.
inline constexpr size_t kMaxSourceBytes = size_t{64} << 20;

// Storage one thread reads file after file into, so that a workspace of thousands of files
// costs a handful of allocations rather than one (and its first-touch page faults) per file.
// Storage above kRetainedBytes is given back after the read that needed it, so one huge
// module does not stay resident in a pool thread for the life of the process.
class SourceBuffer {
 public:
  static constexpr size_t kRetainedBytes = size_t{1} << 20;
  std::string_view text() const { return {data_.get(), size_}; }
  // Drops storage beyond kRetainedBytes; call when done with text().
  void release();

 private:
  friend std::optional<std::string_view> readSourceFileInto(std::string_view path, SourceBuffer& buffer);
  // Grows to at least `bytes`, keeping the first `keep` bytes; false when out of memory.
  bool grow(size_t bytes, size_t keep);
  std::unique_ptr<char[]> data_;
  size_t capacity_ = 0;
  size_t size_ = 0;
};

// Reads the whole regular file at `path`. Nothing when it cannot be opened, is not a regular
// file (directories, FIFOs, devices), is larger than kMaxSourceBytes, or a read fails.
// The open is non-blocking so that a FIFO swapped in for a file cannot stall the caller.
std::optional<std::string> readSourceFile(std::string_view path);

// The same read into `buffer`; the view is valid until the buffer's next read or release.
std::optional<std::string_view> readSourceFileInto(std::string_view path, SourceBuffer& buffer);

}  // namespace ormsight
