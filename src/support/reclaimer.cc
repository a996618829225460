#include "support/reclaimer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ormsight {

namespace {

// An init hands over at most two things (what its analysis used, the state it replaced).
constexpr size_t kMaxWaiting = 2;

struct Reclaimer {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable idle;  // signalled when nothing waits or is being freed
  std::deque<std::unique_ptr<Disposable>> waiting;
  bool freeing = false;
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
    r.cv.wait(lock, [&] { return !r.waiting.empty(); });
    std::unique_ptr<Disposable> garbage = std::move(r.waiting.front());
    r.waiting.pop_front();
    r.freeing = true;
    lock.unlock();
    garbage.reset();
    lock.lock();
    r.freeing = false;
    if (r.waiting.empty()) r.idle.notify_all();
  }
}

}  // namespace

void freeDisposableLater(std::unique_ptr<Disposable> garbage) noexcept {
  if (!garbage) return;
  Reclaimer& r = reclaimer();
  {
    std::lock_guard<std::mutex> lock(r.mu);
    if (r.waiting.size() < kMaxWaiting) {
      bool running = r.started;
      if (!running) {
        try {
          std::thread(reclaimLoop).detach();
          running = r.started = true;
        } catch (...) {
          // No thread to be had: freed here below.
        }
      }
      if (running) {
        try {
          r.waiting.push_back(std::move(garbage));
          r.cv.notify_one();
          return;
        } catch (...) {
          // No memory for the queue entry: push_back left `garbage` as it was.
        }
      }
    }
  }
  garbage.reset();
}

void waitUntilReclaimed() {
  Reclaimer& r = reclaimer();
  std::unique_lock<std::mutex> lock(r.mu);
  r.idle.wait(lock, [&] { return r.waiting.empty() && !r.freeing; });
}

}  // namespace ormsight
