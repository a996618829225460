// The process-wide parallel task pool: worker threads sized to the machine and a parallel
// map whose results come back in input order. The caller works on its own map too, so a map
// started while the pool is busy with another (say, from a libuv worker while the JavaScript
// thread runs one) always makes progress and cannot deadlock.
#pragma once

#include <cstddef>
#include <functional>
#include <type_traits>
#include <vector>

namespace ormsight {

class TaskPool {
 public:
  // The pool shared by the whole process, started on first use.
  static TaskPool& instance();

  // Number of threads that work on a map: the workers plus the caller.
  size_t concurrency() const { return workers_ + 1; }

  // Runs body(i) for every i in [0, n), spread over at most `maxThreads` threads
  // (0: all of them), and returns when every call has finished. An exception thrown by a
  // body is rethrown here after all calls have ended.
  void parallelFor(size_t n, const std::function<void(size_t)>& body, size_t maxThreads = 0);

 private:
  explicit TaskPool(size_t workers);
  size_t workers_;
};

// Maps `fn` over `items` on the pool; result i is fn(items[i]).
template <typename T, typename F>
auto parallelMap(const std::vector<T>& items, F&& fn, size_t maxThreads = 0)
    -> std::vector<std::invoke_result_t<F&, const T&>> {
  using R = std::invoke_result_t<F&, const T&>;
  std::vector<R> out(items.size());
  TaskPool::instance().parallelFor(
      items.size(), [&](size_t i) { out[i] = fn(items[i]); }, maxThreads);
  return out;
}

}  // namespace ormsight
