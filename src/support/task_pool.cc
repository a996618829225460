#include "support/task_pool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace ormsight {

namespace {

// One parallelFor call. Workers and the caller claim indices until none are left; the
// caller waits until every claimed index has finished.
struct Job {
  size_t n = 0;
  const std::function<void(size_t)>* body = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<size_t> finished{0};
  std::mutex mu;
  std::condition_variable cv;
  std::exception_ptr error;

  void work() {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= n) return;
      try {
        (*body)(i);
      } catch (...) {
        std::lock_guard<std::mutex> lock(mu);
        if (!error) error = std::current_exception();
      }
      if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == n) {
        std::lock_guard<std::mutex> lock(mu);
        cv.notify_all();
      }
    }
  }
};

struct Queue {
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::shared_ptr<Job>> jobs;
};

Queue& queue() {
  // Never destroyed: worker threads may still wait on it while the process exits.
  static Queue* q = new Queue;
  return *q;
}

void workerLoop() {
  Queue& q = queue();
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(q.mu);
      q.cv.wait(lock, [&] { return !q.jobs.empty(); });
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    job->work();
  }
}

}  // namespace

TaskPool::TaskPool(size_t workers) : workers_(workers) {
  for (size_t i = 0; i < workers_; ++i) std::thread(workerLoop).detach();
}

TaskPool& TaskPool::instance() {
  static TaskPool* pool = [] {
    const unsigned hw = std::thread::hardware_concurrency();
    return new TaskPool(hw > 1 ? hw - 1 : 1);
  }();
  return *pool;
}

void TaskPool::parallelFor(size_t n, const std::function<void(size_t)>& body, size_t maxThreads) {
  if (n == 0) return;
  size_t helpers = std::min(workers_, n - 1);
  if (maxThreads > 0) helpers = std::min(helpers, maxThreads - 1);
  if (helpers == 0) {
    for (size_t i = 0; i < n; ++i) body(i);
    return;
  }
  auto job = std::make_shared<Job>();
  job->n = n;
  job->body = &body;
  {
    Queue& q = queue();
    std::lock_guard<std::mutex> lock(q.mu);
    for (size_t i = 0; i < helpers; ++i) q.jobs.push_back(job);
    q.cv.notify_all();
  }
  job->work();
  {
    std::unique_lock<std::mutex> lock(job->mu);
    job->cv.wait(lock, [&] { return job->finished.load(std::memory_order_acquire) == n; });
  }
  // Late workers that pop this job find no index left and never touch `body`.
  if (job->error) std::rethrow_exception(job->error);
}

}  // namespace ormsight
