#include "engine/native_state.h"

#include <atomic>
#include <mutex>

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

std::atomic<uint64_t> generationCounter{1};

}  // namespace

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
