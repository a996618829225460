// nativeInit / nativeDrop / nativeStateInfo against a small fixture workspace, the data derived
// from the states they install, and what a poisoned state lock does to them.
#include "engine/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/ast_loader.h"
#include "engine/native_state.h"

namespace ormsight::engine {
namespace {

const std::string kFixture = std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/lifecycle";

// A kind of derived data that counts how often it is built and how many are alive.
std::atomic<int> probesBuilt{0};
std::atomic<int> probesAlive{0};

struct Probe {
  uint64_t generation;
  explicit Probe(uint64_t g) : generation(g) { ++probesAlive; }
  ~Probe() { --probesAlive; }
};

// The probe of the installed state (built on first use), or null without a state.
std::shared_ptr<const Probe> probeOfInstalled() {
  auto probe = withSharedState([](const NativeState* state) -> std::shared_ptr<const Probe> {
    if (!state) return nullptr;
    return state->derived.get<const Probe>([&] {
      ++probesBuilt;
      return std::make_shared<const Probe>(state->generation);
    });
  });
  return probe ? *probe : nullptr;
}

uint64_t nowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override { nativeDrop(); }
  void TearDown() override { nativeDrop(); }
};

TEST_F(Lifecycle, RebuildReuseForceReplaceDrop) {
  StateInfo before = nativeStateInfo();
  EXPECT_FALSE(before.initialized);
  EXPECT_FALSE(before.root.has_value());
  EXPECT_EQ(before.builtAtMs, "0");

  // The fixture: 7 files (one with a syntax error), 4 direct models and Product expanded from
  // an imported abstract base; 8 forward fields and 3 reverse ones (one related_name="+").
  uint64_t t0 = nowMs();
  auto first = nativeInit(kFixture, false);
  uint64_t t1 = nowMs();
  ASSERT_TRUE(first.ok()) << first.failure().message;
  EXPECT_EQ(first->root, kFixture);
  EXPECT_TRUE(first->rebuilt);
  EXPECT_EQ(first->source, "ast");
  EXPECT_EQ(first->parsedFileCount, 6u);
  EXPECT_EQ(first->parseFailureCount, 1u);
  EXPECT_EQ(first->directModelCount, 4u);
  EXPECT_EQ(first->expandedModelCount, 1u);
  EXPECT_EQ(first->modelCount, 5u);
  EXPECT_EQ(first->fieldCount, 11u);
  EXPECT_EQ(first->edgeCount, 5u);
  EXPECT_LE(first->elapsedMs, t1 - t0 + 1);
  const uint64_t g1 = installedGeneration();
  EXPECT_GT(g1, 0u);

  StateInfo info = nativeStateInfo();
  EXPECT_TRUE(info.initialized);
  EXPECT_EQ(info.root, kFixture);
  EXPECT_EQ(info.modelCount, 5u);
  EXPECT_EQ(info.fieldCount, 11u);
  uint64_t builtAt = std::stoull(info.builtAtMs);
  EXPECT_GE(builtAt, t0);
  EXPECT_LE(builtAt, t1);

  // Same workspace, written differently: reused, nothing rebuilt, the root as passed.
  for (const std::string& same : {kFixture, kFixture + "/", kFixture + "//.", kFixture + "/./"}) {
    SCOPED_TRACE(same);
    auto again = nativeInit(same, false);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->root, same);
    EXPECT_FALSE(again->rebuilt);
    EXPECT_EQ(again->source, "cache");
    EXPECT_EQ(again->elapsedMs, 0u);
    EXPECT_EQ(again->parsedFileCount, 0u);
    EXPECT_EQ(again->parseFailureCount, 0u);
    EXPECT_EQ(again->modelCount, 5u);
    EXPECT_EQ(again->directModelCount, 5u);
    EXPECT_EQ(again->expandedModelCount, 0u);
    EXPECT_EQ(again->fieldCount, 11u);
    EXPECT_EQ(again->edgeCount, 5u);
    EXPECT_EQ(installedGeneration(), g1);
  }
  // The installed root stays the one that built the state.
  EXPECT_EQ(nativeStateInfo().root, kFixture);

  // force rebuilds with a new generation.
  auto forced = nativeInit(kFixture + "/", true);
  ASSERT_TRUE(forced.ok());
  EXPECT_TRUE(forced->rebuilt);
  EXPECT_EQ(forced->modelCount, 5u);
  const uint64_t g2 = installedGeneration();
  EXPECT_GT(g2, g1);
  EXPECT_EQ(nativeStateInfo().root, kFixture + "/");

  // Another root replaces the state.
  const std::string other = kFixture + "/core";
  auto replaced = nativeInit(other, false);
  ASSERT_TRUE(replaced.ok());
  EXPECT_TRUE(replaced->rebuilt);
  EXPECT_EQ(replaced->source, "ast");
  EXPECT_EQ(replaced->parsedFileCount, 2u);
  EXPECT_GT(installedGeneration(), g2);
  EXPECT_EQ(nativeStateInfo().root, other);

  nativeDrop();
  StateInfo after = nativeStateInfo();
  EXPECT_FALSE(after.initialized);
  EXPECT_FALSE(after.root.has_value());
  EXPECT_EQ(after.modelCount, 0u);
  EXPECT_EQ(after.fieldCount, 0u);
  EXPECT_EQ(after.builtAtMs, "0");
  EXPECT_EQ(installedGeneration(), 0u);
  nativeDrop();  // nothing installed: no effect, no failure
  EXPECT_FALSE(nativeStateInfo().initialized);
}

// A missing root, a path through a file and a file as root are failures that name the root;
// the installed state stays as it was.
TEST_F(Lifecycle, RootThatIsNoDirectoryFailsAndKeepsTheState) {
  ASSERT_TRUE(nativeInit(kFixture, false).ok());
  const uint64_t generation = installedGeneration();
  const struct {
    std::string root;
    const char* reason;
  } cases[] = {
      {kFixture + "/does-not-exist", "no such directory"},
      {kFixture + "/core/models.py/below", "no such directory"},
      {kFixture + "/core/models.py", "not a directory"},
      {"", "no such directory"},
  };
  for (const auto& c : cases) {
    for (bool force : {false, true}) {
      auto r = nativeInit(c.root, force);
      ASSERT_FALSE(r.ok()) << c.root;
      EXPECT_EQ(r.failure().status, Status::GenericFailure);
      EXPECT_EQ(r.failure().message, "workspace root " + c.root + ": " + c.reason);
    }
  }
  EXPECT_EQ(installedGeneration(), generation);
  EXPECT_EQ(nativeStateInfo().root, kFixture);
}

// Derived data is built once per state, kept while the state is reused, and freed with the
// state when another is installed (soon after) or the state is dropped (at once).
TEST_F(Lifecycle, DerivedDataBelongsToTheInstalledState) {
  EXPECT_EQ(probeOfInstalled(), nullptr);
  ASSERT_TRUE(nativeInit(kFixture, false).ok());
  const int built = probesBuilt;
  std::weak_ptr<const Probe> first = probeOfInstalled();
  ASSERT_FALSE(first.expired());
  EXPECT_EQ(first.lock()->generation, installedGeneration());
  EXPECT_EQ(probeOfInstalled(), first.lock());
  ASSERT_TRUE(nativeInit(kFixture + "/", false).ok());  // reuse
  EXPECT_EQ(probeOfInstalled(), first.lock());
  EXPECT_EQ(probesBuilt - built, 1);

  ASSERT_TRUE(nativeInit(kFixture, true).ok());  // a new state: the old probe goes with the old state,
  // which is freed off the caller's thread
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!first.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(first.expired());
  std::weak_ptr<const Probe> second = probeOfInstalled();
  EXPECT_EQ(second.lock()->generation, installedGeneration());
  EXPECT_EQ(probesBuilt - built, 2);

  nativeDrop();
  EXPECT_TRUE(second.expired());
  EXPECT_EQ(probesAlive, 0);
}

// The on-demand merge changes the state in place: what was derived from it is rebuilt on next
// use, from the merged state. A skipped merge (another generation) keeps it.
TEST_F(Lifecycle, AMergeResetsDerivedData) {
  ASSERT_TRUE(nativeInit(kFixture, false).ok());
  const uint64_t generation = installedGeneration();
  std::weak_ptr<const Probe> before = probeOfInstalled();
  auto skipped = loadAndMergeAstModules(kFixture, generation + 1000);
  ASSERT_TRUE(skipped.ok());
  EXPECT_FALSE(*skipped);
  EXPECT_FALSE(before.expired());
  auto merged = loadAndMergeAstModules(kFixture, generation);
  ASSERT_TRUE(merged.ok());
  EXPECT_TRUE(*merged);
  EXPECT_TRUE(before.expired());
  EXPECT_NE(probeOfInstalled(), nullptr);
  EXPECT_EQ(installedGeneration(), generation);
}

// Concurrent first readers build a kind once and share it; a build that throws keeps nothing,
// poisons nothing, and the next reader builds again.
TEST_F(Lifecycle, DerivedDataIsBuiltOnceUnderConcurrentReaders) {
  ASSERT_TRUE(nativeInit(kFixture, false).ok());
  struct Slow {
    int value;
  };
  std::atomic<int> builds{0};
  std::vector<std::shared_ptr<const Slow>> seen(8);
  std::vector<std::thread> readers;
  for (size_t t = 0; t < seen.size(); ++t) {
    readers.emplace_back([&, t] {
      auto got = withSharedState([&](const NativeState* state) {
        return state->derived.get<const Slow>([&] {
          ++builds;
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return std::make_shared<const Slow>(Slow{42});
        });
      });
      if (got) seen[t] = *got;
    });
  }
  for (auto& r : readers) r.join();
  EXPECT_EQ(builds, 1);
  for (const auto& s : seen) {
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, seen[0]);
  }

  struct Failing {};
  auto attempt = [](bool fail) {
    return withSharedState([&](const NativeState* state) {
      return state->derived.get<const Failing>([&]() -> std::shared_ptr<const Failing> {
        if (fail) throw std::runtime_error("build failed");
        return std::make_shared<const Failing>();
      });
    });
  };
  EXPECT_THROW(attempt(true), std::runtime_error);
  EXPECT_FALSE(isPoisoned());
  auto again = attempt(false);
  ASSERT_TRUE(again.ok());
  EXPECT_NE(*again, nullptr);
}

// A copy of a state (as tests and tools make them) derives its own data.
TEST(DerivedData, CopiesStartEmptyAndResetForgets) {
  NativeState original;
  original.generation = 7;
  auto built = original.derived.get<const Probe>([] { return std::make_shared<const Probe>(7); });
  NativeState copy = original;
  EXPECT_TRUE(original.derived.holds<const Probe>());
  EXPECT_FALSE(copy.derived.holds<const Probe>());
  original.derived.reset();
  EXPECT_FALSE(original.derived.holds<const Probe>());
  EXPECT_NE(built, nullptr);  // a reader still holding a value keeps it alive
}

TEST_F(Lifecycle, ReadersSeeWholeStatesDuringRebuilds) {
  ASSERT_TRUE(nativeInit(kFixture, false).ok());
  std::atomic<bool> stop{false};
  std::atomic<int> mismatches{0}, reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        auto ok = withSharedState([](const NativeState* s) {
          if (!s) return true;
          return s->graph.modelsByLabel.size() == 5 && s->index.fields.size() == 11 && s->generation > 0 &&
                 s->builtAtMs > 0;
        });
        if (!ok || !*ok) ++mismatches;
        ++reads;
      }
    });
  }
  // At least ten installs, and keep going until the readers have overlapped with some
  // (threads may start late on a busy machine).
  for (int i = 0; i < 10 || (reads < 200 && i < 5000); ++i) ASSERT_TRUE(nativeInit(kFixture, true).ok());
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_GT(reads, 0);
}

// ---- poisoning (each scenario in a fresh process: the flag is never cleared) -----------------

#define CHECK_OR_EXIT(cond, code)                           \
  do {                                                      \
    if (!(cond)) {                                          \
      std::cerr << "check failed: " #cond << std::endl;     \
      std::exit(code);                                      \
    }                                                       \
  } while (0)

// After the poisoning: init fails with the poisoned error, info shows no state, drop leaves
// the state alone, with what was derived from it.
void expectPoisonedBehaviour(const std::string& installedRoot) {
  CHECK_OR_EXIT(isPoisoned(), 10);
  auto init = nativeInit(kFixture, true);
  CHECK_OR_EXIT(!init.ok(), 11);
  CHECK_OR_EXIT(init.failure().status == Status::GenericFailure, 12);
  CHECK_OR_EXIT(init.failure().message == "native state lock poisoned", 13);
  auto reuse = nativeInit(installedRoot, false);
  CHECK_OR_EXIT(!reuse.ok() && reuse.failure().message == "native state lock poisoned", 14);
  StateInfo info = nativeStateInfo();
  CHECK_OR_EXIT(!info.initialized && !info.root && info.modelCount == 0 && info.builtAtMs == "0", 15);
  auto query = withSharedState([](const NativeState*) { return 1; });
  CHECK_OR_EXIT(!query.ok() && query.failure().message == "native state lock poisoned", 16);
  const int alive = probesAlive;
  nativeDrop();
  CHECK_OR_EXIT(probesAlive == alive, 17);
  // The state is kept as it was when the lock was poisoned.
  CHECK_OR_EXIT(detail::stateCell().state && detail::stateCell().state->root == installedRoot, 18);
  CHECK_OR_EXIT(isPoisoned(), 19);
}

TEST(Poisoning, ExceptionUnderExclusiveSidePoisonsForGood) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CHECK_OR_EXIT(nativeInit(kFixture, false).ok(), 2);
        CHECK_OR_EXIT(probeOfInstalled() != nullptr && probesAlive == 1, 20);
        bool thrown = false;
        try {
          (void)withExclusiveState([](std::unique_ptr<NativeState>&) -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
          thrown = true;
        }
        CHECK_OR_EXIT(thrown, 3);
        // Holding the shared side and failing never poisons; here the flag was set above.
        expectPoisonedBehaviour(kFixture);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// installState is how every writer installs; on a poisoned lock it reports the failure and
// drops the state it was given (with what was derived from it), keeping the installed one.
TEST(Poisoning, InstallOnPoisonedLockReturnsErrorAndDropsTheNewState) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // A shared-side failure does not poison.
        try {
          (void)withSharedState([](const NativeState*) -> int { throw std::runtime_error("reader"); });
        } catch (const std::runtime_error&) {
        }
        CHECK_OR_EXIT(!isPoisoned(), 4);
        CHECK_OR_EXIT(nativeInit(kFixture, false).ok(), 5);
        try {
          (void)withExclusiveState([](std::unique_ptr<NativeState>&) -> int { throw std::runtime_error("boom"); });
        } catch (const std::runtime_error&) {
        }
        auto fresh = std::make_unique<NativeState>();
        fresh->root = "elsewhere";
        std::weak_ptr<const Probe> probe = fresh->derived.get<const Probe>([] { return std::make_shared<const Probe>(0); });
        Outcome installed = installState(std::move(fresh));
        CHECK_OR_EXIT(!installed.ok() && installed.failure().message == "native state lock poisoned", 6);
        CHECK_OR_EXIT(probe.expired(), 7);
        expectPoisonedBehaviour(kFixture);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ormsight::engine
