// Template bodies of native_state.h.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <type_traits>

#include "engine/poison_on_unwind.h"

namespace ormsight::engine {

namespace detail {

// The state lock. Queries hold the shared side and come straight back for the next one, from
// several JavaScript threads at once; glibc's default read-write lock (std::shared_mutex)
// lets such readers keep a writer out for good, so nativeInit, a surface install or a merge
// could block its thread forever. Here a waiting writer holds back new readers and gets in
// as soon as those inside have left. The price: the shared side must never be taken twice
// on one thread (a writer waiting in between would deadlock it); no code path does.
class StateMutex {
 public:
  StateMutex() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
#ifdef __GLIBC__
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
#endif
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  ~StateMutex() { pthread_rwlock_destroy(&lock_); }
  StateMutex(const StateMutex&) = delete;
  StateMutex& operator=(const StateMutex&) = delete;

  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }
  void lock_shared() {
    while (pthread_rwlock_rdlock(&lock_) == EAGAIN) sched_yield();  // reader count at its maximum
  }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

struct StateCell {
  StateMutex mutex;
  bool poisoned = false;  // written only under the exclusive side
  std::unique_ptr<NativeState> state;
};
StateCell& stateCell();

}  // namespace detail

template <typename F>
auto withSharedState(F&& fn) -> Result<decltype(fn(static_cast<const NativeState*>(nullptr)))> {
  using R = decltype(fn(static_cast<const NativeState*>(nullptr)));
  detail::StateCell& cell = detail::stateCell();
  std::shared_lock<detail::StateMutex> lock(cell.mutex);
  if (cell.poisoned) return Result<R>(poisonedFailure());
  return Result<R>(fn(static_cast<const NativeState*>(cell.state.get())));
}

template <typename F>
auto withExclusiveState(F&& fn) -> Result<decltype(fn(std::declval<std::unique_ptr<NativeState>&>()))> {
  using R = decltype(fn(std::declval<std::unique_ptr<NativeState>&>()));
  detail::StateCell& cell = detail::stateCell();
  std::unique_lock<detail::StateMutex> lock(cell.mutex);
  if (cell.poisoned) return Result<R>(poisonedFailure());
  PoisonOnUnwind guard(cell.poisoned);  // an exception escaping fn poisons the lock
  return Result<R>(fn(cell.state));
}

}  // namespace ormsight::engine
