// Template bodies of native_state.h.
#pragma once

#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

namespace ormsight::engine {

namespace detail {

struct StateCell {
  std::shared_mutex mutex;
  bool poisoned = false;  // written only under the exclusive side
  std::unique_ptr<NativeState> state;
};
StateCell& stateCell();

// Sets the poisoned flag when an exception unwinds through the exclusive section.
class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(StateCell& cell) : cell_(cell), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) cell_.poisoned = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  StateCell& cell_;
  int exceptions_;
};

}  // namespace detail

template <typename F>
auto withSharedState(F&& fn) -> Result<decltype(fn(static_cast<const NativeState*>(nullptr)))> {
  using R = decltype(fn(static_cast<const NativeState*>(nullptr)));
  detail::StateCell& cell = detail::stateCell();
  std::shared_lock<std::shared_mutex> lock(cell.mutex);
  if (cell.poisoned) return Result<R>(poisonedFailure());
  return Result<R>(fn(static_cast<const NativeState*>(cell.state.get())));
}

template <typename F>
auto withExclusiveState(F&& fn) -> Result<decltype(fn(std::declval<std::unique_ptr<NativeState>&>()))> {
  using R = decltype(fn(std::declval<std::unique_ptr<NativeState>&>()));
  detail::StateCell& cell = detail::stateCell();
  std::unique_lock<std::shared_mutex> lock(cell.mutex);
  if (cell.poisoned) return Result<R>(poisonedFailure());
  detail::PoisonOnUnwind guard(cell);
  return Result<R>(fn(cell.state));
}

}  // namespace ormsight::engine
