#include "engine/derived_data.h"

namespace ormsight::engine {

size_t DerivedData::nextId() {
  static std::atomic<size_t> next{0};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void DerivedData::reset() noexcept {
  // The values are freed after their mutexes are released: a large listing or cache should
  // not be torn down while a lock is held.
  std::array<std::shared_ptr<const void>, kCapacity> dropped;
  for (size_t i = 0; i < kCapacity; ++i) {
    std::lock_guard<std::mutex> lock(slots_[i].mu);
    dropped[i] = std::move(slots_[i].value);
  }
}

}  // namespace ormsight::engine
