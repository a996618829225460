// The state lock under readers that never pause: queries from several threads, each taking
// the shared side again as soon as it has let go, must not keep a writer (nativeInit's
// install, nativeDrop, a merge) out. Also the plain interleavings of the lifecycle writers
// with readers, for ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/ast_loader.h"
#include "engine/lifecycle.h"
#include "engine/native_state.h"

namespace ormsight::engine {
namespace {

const std::string kFixture = std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/lifecycle";

// Runs `readers` threads that hold the shared side back to back (each hold overlapping the
// next reader's) until `stop`; returns them for joining.
std::vector<std::thread> startBusyReaders(int readers, std::atomic<bool>& stop, std::atomic<uint64_t>& holds) {
  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        (void)withSharedState([&](const NativeState*) {
          holds.fetch_add(1, std::memory_order_relaxed);
          std::this_thread::sleep_for(std::chrono::microseconds(200));  // a slow query
          return true;
        });
      }
    });
  }
  return threads;
}

TEST(StateLockStress, WritersGetInWhileReadersNeverPause) {
  nativeDrop();
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> holds{0};
  std::vector<std::thread> readers = startBusyReaders(4, stop, holds);
  while (holds.load() < 100) std::this_thread::yield();

  // Each writer must get its turn long before the readers are told to stop.
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int i = 0; i < 5; ++i) {
      auto init = nativeInit(kFixture, true);
      if (init) ++writes;
      nativeDrop();
      ++writes;
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (writes.load() < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const int writesBeforeStop = writes.load();
  stop = true;
  writer.join();
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(writesBeforeStop, 10) << "writers starved by " << holds.load() << " back-to-back read holds";
  EXPECT_FALSE(isPoisoned());
}

TEST(StateLockStress, GenerationsOnlyGrowUnderConcurrentWriters) {
  nativeDrop();
  const double seconds = std::getenv("ORMSIGHT_STRESS_SECONDS") ? std::atof(std::getenv("ORMSIGHT_STRESS_SECONDS")) : 2.0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
  std::atomic<bool> stop{false};
  std::atomic<int> backwards{0}, missing{0};
  std::atomic<uint64_t> reads{0};

  // Readers: the generation they see never goes back, and a state is always whole.
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      uint64_t last = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        (void)withSharedState([&](const NativeState* s) {
          if (!s) return false;
          if (s->generation < last) ++backwards;
          last = s->generation;
          if (s->root.empty()) ++missing;
          return true;
        });
        StateInfo info = nativeStateInfo();
        if (info.initialized && !info.root) ++missing;
        ++reads;
      }
    });
  }
  // Writers: two rebuilding threads and loads merging against whatever generation they found.
  std::atomic<int> installs{0}, merges{0};
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (nativeInit(w ? kFixture + "/" : kFixture, true)) ++installs;
        auto merged = loadAndMergeAstModules(kFixture, installedGeneration());
        if (merged && *merged) ++merges;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      nativeDrop();
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
  });
  while (std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  stop = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_GT(installs.load(), 1);
  EXPECT_FALSE(isPoisoned());
  std::cout << "[ stress   ] " << installs.load() << " installs, " << merges.load() << " merges, " << reads.load()
            << " reads\n";
  nativeDrop();
}

}  // namespace
}  // namespace ormsight::engine
