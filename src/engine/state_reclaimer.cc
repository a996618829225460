#include "engine/state_reclaimer.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace ormsight::engine {

namespace {

struct Reclaimer {
  std::mutex mu;
  std::condition_variable cv;
  std::unique_ptr<NativeState> waiting;
  bool started = false;
};

Reclaimer& reclaimer() {
  // Never destroyed: the thread may still wait on it while the process exits.
  static Reclaimer* r = new Reclaimer;
  return *r;
}

void reclaimLoop() {
  Reclaimer& r = reclaimer();
  std::unique_lock<std::mutex> lock(r.mu);
  for (;;) {
    r.cv.wait(lock, [&] { return r.waiting != nullptr; });
    std::unique_ptr<NativeState> state = std::move(r.waiting);
    lock.unlock();
    state.reset();
    lock.lock();
  }
}

}  // namespace

void freeStateLater(std::unique_ptr<NativeState> state) noexcept {
  if (!state) return;
  Reclaimer& r = reclaimer();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (!r.waiting) {
      bool running = r.started;
      if (!running) {
        try {
          std::thread(reclaimLoop).detach();
          running = r.started = true;
        } catch (...) {
          // No thread to be had: the state is freed here below.
        }
      }
      if (running) {
        r.waiting = std::move(state);
        r.cv.notify_one();
        return;
      }
    }
  }
  state.reset();
}

}  // namespace ormsight::engine
