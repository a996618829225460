#include "engine/native_state.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace ormsight::engine {

namespace detail {
StateCell& stateCell() {
  // Never destroyed: other threads may still read it while the process exits.
  static StateCell* cell = new StateCell;
  return *cell;
}
}  // namespace detail

Failure poisonedFailure() { return genericFailure(kPoisonedMessage); }

namespace {

struct CacheRegistry {
  std::mutex mu;
  std::array<std::vector<void (*)()>, 2> clears;
};

CacheRegistry& registry() {
  static CacheRegistry* r = new CacheRegistry;
  return *r;
}

std::atomic<uint64_t> generationCounter{1};

}  // namespace

void registerCacheClear(StateCache cache, void (*clear)()) {
  CacheRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mu);
  r.clears[static_cast<size_t>(cache)].push_back(clear);
}

void clearCache(StateCache cache) {
  CacheRegistry& r = registry();
  std::vector<void (*)()> clears;
  {
    std::lock_guard<std::mutex> lock(r.mu);
    clears = r.clears[static_cast<size_t>(cache)];
  }
  for (auto* clear : clears) clear();
}

uint64_t nextGeneration() { return generationCounter.fetch_add(1, std::memory_order_relaxed); }

bool isPoisoned() {
  detail::StateCell& cell = detail::stateCell();
  std::shared_lock<detail::StateMutex> lock(cell.mutex);
  return cell.poisoned;
}

uint64_t installedGeneration() {
  auto generation = withSharedState([](const NativeState* state) { return state ? state->generation : uint64_t{0}; });
  return generation ? *generation : 0;
}

}  // namespace ormsight::engine
