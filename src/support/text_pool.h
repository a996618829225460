// Interned texts for records that hold hundreds of thousands of names: each distinct text is
// copied once into large blocks and handed out as a view that lives as long as the pool (and
// survives moving it). Looking a text up hashes it and probes an open-addressed table, with no
// allocation unless the text is new; freeing the pool frees a few blocks, not one string each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace ormsight {

class TextPool {
 public:
  TextPool() = default;
  TextPool(TextPool&&) noexcept = default;
  TextPool& operator=(TextPool&&) noexcept = default;
  TextPool(const TextPool&) = delete;
  TextPool& operator=(const TextPool&) = delete;

  // A view of `text` owned by the pool; equal texts give the same view.
  std::string_view intern(std::string_view text);

  size_t size() const { return count_; }

 private:
  struct Slot {
    const char* data = nullptr;
    uint32_t length = 0;
    uint32_t hash = 0;
  };

  static uint64_t hashOf(std::string_view text) noexcept;
  const char* copy(std::string_view text);
  void grow();

  std::vector<Slot> slots_;  // open addressing, power-of-two size; data == nullptr marks a free slot
  size_t count_ = 0;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;  // free space in the newest block
  size_t left_ = 0;
};

}  // namespace ormsight
