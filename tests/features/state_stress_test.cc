// The native state under concurrent readers and writers, the interleavings the editor
// produces: reader threads run every query under the shared side while writers rebuild with
// nativeInit (forced, and reused), install from a surface index, merge the on-demand loader's
// results and drop the state. Meant for ThreadSanitizer as much as for the plain build:
// readers must always see one whole state, installed generations never go back, two
// installations never share a generation, and every answer is a JSON document.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/ast_loader.h"
#include "engine/lifecycle.h"
#include "engine/native_state.h"
#include "features/lookup_paths/lookup_completion.h"
#include "features/lookup_paths/lookup_resolution.h"
#include "features/orm_members_query.h"
#include "features/relation_targets.h"
#include "features/surface/surface_init.h"
#include "features/surface/surface_writer.h"
#include "features/module_queries.h"

namespace ormsight {
namespace {

namespace fs = std::filesystem;

constexpr int kApps = 6;
constexpr int kModels = 4;

// Apps whose models point into the previous app, with star re-exports, so that lookup paths,
// reverse accessors and export origins all have depth.
void writeWorkspace(const fs::path& root, const std::string& variant) {
  for (int a = 0; a < kApps; ++a) {
    fs::path dir = root / ("app" + std::to_string(a));
    fs::create_directories(dir);
    std::ofstream(dir / "__init__.py") << "";
    std::ofstream out(dir / "models.py");
    out << "from django.db import models\n";
    if (a > 0) out << "from app" << a - 1 << ".models import *\n";
    for (int m = 0; m < kModels; ++m) {
      std::string target = a > 0 ? "\"app" + std::to_string(a - 1) + ".M" + std::to_string((m + 1) % kModels) + "\""
                                 : std::string("\"self\"");
      out << "class M" << m << "(models.Model):\n"
          << "    name = models.CharField(max_length=20)\n"
          << "    " << variant << "_count = models.IntegerField()\n"
          << "    owner = models.ForeignKey(" << target << ", null=True, related_name=\"owned_" << a << "_" << m
          << "\", on_delete=models.CASCADE)\n"
          << "    peers = models.ManyToManyField(\"M" << (m + 2) % kModels << "\")\n"
          << "    def describe(self) -> str:\n"
          << "        return self.name\n";
    }
  }
}

bool looksLikeJson(const std::string& doc) {
  return !doc.empty() && (doc.front() == '{' || doc.front() == '[' || doc == "null") &&
         (doc.back() == '}' || doc.back() == ']' || doc == "null");
}

class StateStress : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ormsight-stress-XXXXXX").string();
    base_ = mkdtemp(pattern.data());
    roots_ = {(base_ / "one").string(), (base_ / "two").string()};
    writeWorkspace(roots_[0], "alpha");
    writeWorkspace(roots_[1], "beta");
    for (const std::string& r : roots_) surfaces_.push_back(surface::buildSurfaceIndexJson(r));
    engine::nativeDrop();
  }
  void TearDown() override {
    engine::nativeDrop();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  fs::path base_;
  std::vector<std::string> roots_;
  std::vector<std::string> surfaces_;
};

std::chrono::milliseconds stressDuration() {
  const char* s = std::getenv("ORMSIGHT_STRESS_SECONDS");
  return std::chrono::milliseconds(static_cast<int>((s ? std::atof(s) : 3.0) * 1000));
}

// Records failures from any thread; gtest assertions are only made on the main thread.
struct Failures {
  std::mutex mu;
  std::vector<std::string> list;
  void add(std::string f) {
    std::lock_guard<std::mutex> lock(mu);
    if (list.size() < 20) list.push_back(std::move(f));
  }
};

// One pass of every query over one model, under one shared-side hold each.
void queryEverything(int thread, int i, Failures& failures, uint64_t& lastGeneration, uint64_t& answers) {
  const int a = (thread + i) % kApps;
  const int m = i % kModels;
  const std::string label = "app" + std::to_string(a) + ".M" + std::to_string(m);
  const std::string module = "app" + std::to_string(a) + ".models";
  auto result = engine::withSharedState([&](const engine::NativeState* state) -> bool {
    if (!state) return false;
    if (state->generation < lastGeneration) {
      failures.add("generation went back: " + std::to_string(lastGeneration) + " then " +
                   std::to_string(state->generation));
    }
    lastGeneration = state->generation;
    const std::string docs[] = {
        resolveModuleJson(*state, module),
        resolveExportOriginJson(*state, module, "M" + std::to_string((m + 3) % kModels)),
        resolveOrmMemberJson(*state, label, "manager", "filter"),
        resolveOrmMemberJson(*state, label, "instance", "describe"),
        listOrmMemberCompletionsJson(*state, label, "queryset", i % 2 ? std::optional<std::string_view>("f") : std::nullopt,
                                     std::nullopt),
        lookup_paths::resolveLookupPath(*state, label, "owner__owner__name__icontains", "filter"),
        lookup_paths::listLookupPathCompletions(*state, label, "owner__", "filter"),
        lookup_paths::listLookupPathCompletions(*state, label, "peers__o", "exclude"),
        resolveRelationTargetJson(state->graph, i % 2 ? label : "M" + std::to_string(m)),
        listRelationTargetsJson(state->graph, i % 3 ? std::optional<std::string_view>("app") : std::nullopt),
        listRelationTargetsJson(*state, i % 3 ? std::optional<std::string_view>("app") : std::nullopt),
    };
    for (const std::string& d : docs) {
      if (!looksLikeJson(d)) failures.add("not a JSON document: " + d.substr(0, 120));
      ++answers;
    }
    // A state is replaced whole: its model count matches its graph at every moment.
    if (state->graph.modelsByLabel.size() != static_cast<size_t>(kApps * kModels) &&
        !state->index.modelCandidates.empty()) {
      failures.add("torn state: " + std::to_string(state->graph.modelsByLabel.size()) + " models");
    }
    return true;
  });
  if (!result) failures.add("query: " + result.failure().message);
  engine::StateInfo info = engine::nativeStateInfo();
  if (info.initialized != info.root.has_value()) failures.add("nativeStateInfo: root present without a state");
}

TEST_F(StateStress, ReadersSeeWholeStatesWhileWritersReplaceThem) {
  const auto duration = stressDuration();
  const int readers = 3;
  std::atomic<bool> stop{false};
  Failures failures;
  std::atomic<uint64_t> answers{0}, readerPasses{0};

  std::vector<std::thread> threads;
  for (int t = 0; t < readers; ++t) {
    threads.emplace_back([&, t] {
      uint64_t lastGeneration = 0, mine = 0;
      int i = 0;
      for (; !stop.load(std::memory_order_relaxed); ++i) queryEverything(t, i, failures, lastGeneration, mine);
      answers += mine;
      readerPasses += static_cast<uint64_t>(i);
    });
  }

  // A second writer rebuilds the other workspace now and then, so that rebuilds overlap.
  std::atomic<int> rivalInits{0};
  threads.emplace_back([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      auto r = engine::nativeInit(roots_[1], true);
      if (!r) failures.add("rival nativeInit: " + r.failure().message);
      ++rivalInits;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });

  // Loads started against a generation and finished on their own threads, as the addon's
  // asynchronous work does.
  std::vector<std::thread> loads;
  std::atomic<int> merged{0}, skipped{0};
  auto startLoad = [&](const std::string& root) {
    const uint64_t expected = engine::installedGeneration();
    loads.emplace_back([&, root, expected] {
      Result<bool> r = engine::loadAndMergeAstModules(root, expected);
      if (!r) failures.add("loader: " + r.failure().message);
      else (*r ? merged : skipped)++;
    });
  };

  std::set<uint64_t> installed;  // generations this writer installed and then saw in place
  uint64_t lastSeen = 0;
  int rounds = 0;
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string& root = roots_[rounds % 2];
    auto init = engine::nativeInit(root, true);
    ASSERT_TRUE(init) << init.failure().message;
    EXPECT_TRUE(init->rebuilt);
    const uint64_t g1 = engine::installedGeneration();
    startLoad(root);
    auto reuse = engine::nativeInit(root + "/", false);
    ASSERT_TRUE(reuse) << reuse.failure().message;
    auto restored = surface::nativeInitFromSurface(root, surfaces_[rounds % 2]);
    ASSERT_TRUE(restored) << restored.failure().message;
    EXPECT_EQ(restored->modelCount, static_cast<uint32_t>(kApps * kModels));
    const uint64_t g2 = engine::installedGeneration();
    startLoad(root);
    // Whatever the rival installed in between, each later installation carries a larger
    // generation than any earlier one.
    EXPECT_GT(g1, lastSeen);
    EXPECT_GT(g2, g1);
    installed.insert(g1);
    installed.insert(g2);
    lastSeen = g2;
    if (rounds % 4 == 3) engine::nativeDrop();
    ++rounds;
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  for (std::thread& t : loads) t.join();

  for (const std::string& f : failures.list) ADD_FAILURE() << f;
  EXPECT_EQ(installed.size(), static_cast<size_t>(2 * rounds));
  EXPECT_GT(rounds, 1);
  EXPECT_GT(readerPasses.load(), 0u);
  EXPECT_FALSE(engine::isPoisoned());
  std::cout << "[ stress   ] " << rounds << " writer rounds, " << rivalInits.load() << " rival rebuilds, "
            << merged.load() << " merges, " << skipped.load() << " skipped loads; " << readerPasses.load()
            << " reader passes, " << answers.load() << " answers\n";
}

}  // namespace
}  // namespace ormsight
