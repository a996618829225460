#include "support/reclaimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace ormsight {
namespace {

// Every object handed over is freed, also when they come faster than one thread frees them
// (the caller then frees its own in place). A weak reference to what each object owns tells.
TEST(Reclaimer, EveryObjectIsFreed) {
  struct Owner {
    std::shared_ptr<const std::vector<int>> owned;
  };
  std::vector<std::weak_ptr<const std::vector<int>>> owned;
  for (int i = 0; i < 50; ++i) {
    auto object = std::make_unique<Owner>();
    object->owned = std::make_shared<const std::vector<int>>(1000, i);
    owned.push_back(object->owned);
    freeLater(std::move(object));
  }
  freeLater(std::unique_ptr<Owner>());  // nothing to free
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto allFreed = [&] {
    for (const auto& w : owned) {
      if (!w.expired()) return false;
    }
    return true;
  };
  while (!allFreed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(allFreed());
}

// Waiting returns only once everything handed over is freed, the one being freed included:
// each destructor takes a while, and none may still be running or waiting when it returns.
TEST(Reclaimer, WaitingReturnsOnceAllIsFreed) {
  static std::atomic<int> alive{0};
  struct Slow {
    Slow() { ++alive; }
    ~Slow() {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      --alive;
    }
  };
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 2; ++i) freeLater(std::make_unique<Slow>());
    waitUntilReclaimed();
    EXPECT_EQ(alive.load(), 0) << "round " << round;
  }
  waitUntilReclaimed();  // nothing waits: returns at once
}

}  // namespace
}  // namespace ormsight
