// Bump allocator owning every node of one parse. Nodes are trivially destructible
// (views, spans and pointers only), so the arena frees blocks without running destructors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

#include "python/syntax_tree.h"

namespace ormsight::python {

// Hands out memory by moving a cursor through the current block, turning to a new block when a
// request does not fit. The typed helpers all go through allocate, which falls back on grow.
// Blocks stay put until the arena is destroyed, so pointers and views into them last exactly as
// long as it does.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  void* allocate(size_t size, size_t align) {
    // Rounds up to a multiple of `align`, which must be a power of two: 0x1003 with align 8 gives
    // 0x1008.
    uintptr_t p = (reinterpret_cast<uintptr_t>(cur_) + align - 1) & ~(uintptr_t(align) - 1);
    if (p + size > reinterpret_cast<uintptr_t>(end_)) return grow(size, align);
    cur_ = reinterpret_cast<char*>(p + size);
    return reinterpret_cast<void*>(p);
  }

  // A zero-initialised node of type T.
  template <typename T>
  T* make() {
    static_assert(std::is_trivially_destructible_v<T>);
    void* p = allocate(sizeof(T), alignof(T));
    std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
  }

  template <typename T>
  Span<T> copy(const T* data, size_t n) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (n == 0) return Span<T>{};
    T* out = static_cast<T*>(allocate(sizeof(T) * n, alignof(T)));
    std::memcpy(static_cast<void*>(out), data, sizeof(T) * n);
    return Span<T>{out, static_cast<uint32_t>(n)};
  }

  std::string_view copyString(std::string_view s) {
    if (s.empty()) return {};
    char* out = static_cast<char*>(allocate(s.size(), 1));
    std::memcpy(out, s.data(), s.size());
    return std::string_view(out, s.size());
  }

  // Counts whole blocks, including their unused tails.
  size_t bytesAllocated() const { return total_; }

 private:
  void* grow(size_t size, size_t align) {
    // The extra `align` bytes cover the worst padding, so the retry below fits and cannot recurse
    // again.
    size_t blockSize = std::max<size_t>(nextBlock_, size + align);
    // Doubles from 16 KiB up to 16 MiB.
    if (nextBlock_ < (size_t(1) << 24)) nextBlock_ *= 2;
    blocks_.push_back(std::unique_ptr<char[]>(new char[blockSize]));
    total_ += blockSize;
    cur_ = blocks_.back().get();
    end_ = cur_ + blockSize;
    return allocate(size, align);
  }

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* cur_ = nullptr;
  char* end_ = nullptr;
  size_t nextBlock_ = 16 * 1024;
  size_t total_ = 0;
};

}  // namespace ormsight::python
