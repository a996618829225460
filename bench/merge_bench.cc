// How long the on-demand loader holds the exclusive side of the state lock: the merge of a
// parsed workspace into a state restored from its surface index, including the graph
// rebuild and the reset of the state's derived data. The peer figure is building the graph
// alone, which any change of the state pays.
//
// Usage: merge_bench [ROOT...]   (default: /tmp/ormsight-bench-ws and Django's source)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ast_merge.h"
#include "engine/lifecycle.h"
#include "features/surface/surface_init.h"
#include "features/surface/surface_writer.h"

using namespace ormsight;

namespace {

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void measure(const std::string& root) {
  const std::string surface = surface::buildSurfaceIndexJson(root);
  auto installed = surface::nativeInitFromSurface(root, surface);
  if (!installed) {
    std::printf("%s: restore failed: %s\n", root.c_str(), installed.failure().message.c_str());
    return;
  }
  engine::RebuiltState fresh = engine::rebuildFromSources(root, nullptr, 0, engine::RebuildGraph::Skip);

  double held = 0;
  double graphOnly = 0;
  // As the loader does it: the parsed index is indexed before the lock is taken.
  const auto tp = std::chrono::steady_clock::now();
  const engine::MergeSources sources(fresh.state->index);
  const double prepared = msSince(tp);
  (void)engine::withExclusiveState([&](std::unique_ptr<engine::NativeState>& slot) {
    const auto t0 = std::chrono::steady_clock::now();
    engine::applyMerge(*slot, fresh.state->index, sources);
    held = msSince(t0);
    const auto t1 = std::chrono::steady_clock::now();
    ModelGraph g = buildModelGraph(slot->index);
    graphOnly = msSince(t1);
    return g.edgeCount();
  });
  std::printf("%s\n  restored models %u, field entries %u\n", root.c_str(), installed->modelCount, installed->fieldCount);
  std::printf("  exclusive side held by the merge: %.1f ms (graph build alone: %.1f ms; indexing the parsed "
              "sources before the lock: %.1f ms)\n", held, graphOnly, prepared);
  engine::nativeDrop();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> roots;
  for (int i = 1; i < argc; ++i) roots.emplace_back(argv[i]);
  if (roots.empty()) roots = {"/tmp/ormsight-bench-ws", "/usr/lib/python3/dist-packages/django"};
  for (const std::string& root : roots) {
    if (!std::filesystem::exists(root)) {
      std::printf("%s: missing (python3 bench/gen_workspace.py %s)\n", root.c_str(), root.c_str());
      continue;
    }
    measure(root);
  }
  return 0;
}
