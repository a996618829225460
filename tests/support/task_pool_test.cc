/*
 * Exercises parallel maps and loops for result order, nested and concurrent use, exceptions and a
 * limit of one thread. Callbacks may run on several threads at once, so what they observe is
 * gathered in atomics captured by reference. The tests read those atomics only after the parallel
 * call has ended or the threads are joined.
 */
#include "support/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace ormsight {
namespace {

TEST(TaskPool, MapKeepsInputOrder) {
  std::vector<int> in(10000);
  for (int i = 0; i < 10000; ++i) in[i] = i;
  auto out = parallelMap(in, [](const int& x) { return std::to_string(x * 2); });
  ASSERT_EQ(out.size(), in.size());
  for (int i = 0; i < 10000; ++i) ASSERT_EQ(out[i], std::to_string(i * 2));
  EXPECT_TRUE(parallelMap(std::vector<int>{}, [](const int& x) { return x; }).empty());
}

TEST(TaskPool, NestedAndConcurrentMapsMakeProgress) {
  // Maps started from inside a map and from other threads at once must all finish: the
  // caller works on its own map, so a busy pool never blocks it.
  std::atomic<long> total{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<int> outer(50, 1);
      parallelMap(outer, [&](const int&) {
        std::vector<int> inner(20, 1);
        auto r = parallelMap(inner, [](const int& x) { return x; });
        long sum = 0;
        for (int x : r) sum += x;
        // Each inner map sums to 20, so one thread adds 50 * 20 = 1000 and the four together 4000.
        total += sum;
        return 0;
      });
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(total.load(), 4L * 50 * 20);
}

TEST(TaskPool, ExceptionIsRethrownAfterAllCallsEnd) {
  std::atomic<int> ran{0};
  EXPECT_THROW(TaskPool::instance().parallelFor(100,
                                                [&](size_t i) {
                                                  // Counting comes before the throw, so index 7 is
                                                  // included, and the total reaches 100 only if the
                                                  // other 99 calls run despite the exception.
                                                  ++ran;
                                                  if (i == 7) throw std::runtime_error("x");
                                                }),
               std::runtime_error);
  EXPECT_EQ(ran.load(), 100);
}

TEST(TaskPool, SingleThreadLimitRunsOnCaller) {
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> elsewhere{false};
  TaskPool::instance().parallelFor(
      1000, [&](size_t) { if (std::this_thread::get_id() != caller) elsewhere = true; }, 1);
  EXPECT_FALSE(elsewhere.load());
}

}  // namespace
}  // namespace ormsight
