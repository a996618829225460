// The Django analysis against the declared one, side by side on the same workspaces: the
// synthetic 10,000-file workspace (bench/gen_workspace.py) and Django's own source. Each side
// is a whole cold init (walk, parse, resolution or registry, model graph) as nativeInit runs it.
// Library roots are not given, so both read the same files. Figures: best wall time and process
// CPU time per side over alternating rounds, and their ratio. Freeing the state, and what the
// init handed to the reclaimer, is not part of an init (both are freed off the caller's
// thread); its time is printed on its own line.
//
// Usage: django_bench [SYNTHETIC_ROOT] [ROOT...]   (default ROOT: Django's own source; real
// projects checked out for measurement can be added; the synthetic workspace is generated only
// at its default place, /tmp/ormsight-bench-ws)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/lifecycle.h"
#include "support/reclaimer.h"

using namespace ormsight;
using Clock = std::chrono::steady_clock;

namespace {

double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Figure {
  double wallMs = 1e300;
  double cpuMs = 1e300;
  double teardownMs = 1e300;
  size_t models = 0;
  size_t fields = 0;
};

// One cold init, folded into the side's best figures.
void measure(Figure& f, const std::function<engine::RebuiltState()>& run) {
  double c0 = cpuMs();
  auto t0 = Clock::now();
  engine::RebuiltState built = run();
  double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  double cpu = cpuMs() - c0;
  f.wallMs = std::min(f.wallMs, wall);
  f.cpuMs = std::min(f.cpuMs, cpu);
  f.models = built.state->index.modelCandidates.size();
  f.fields = built.state->index.fields.size();
  auto d0 = Clock::now();
  built.state.reset();
  // What the init handed to the reclaimer is freed before the next one starts, so that no
  // init is measured beside the previous one's freeing; it counts with the teardown.
  waitUntilReclaimed();
  f.teardownMs = std::min(f.teardownMs, std::chrono::duration<double, std::milli>(Clock::now() - d0).count());
}

void compare(const std::string& name, const std::string& root) {
  if (!std::filesystem::is_directory(root)) {
    std::printf("%-14s skipped: %s is not a directory\n", name.c_str(), root.c_str());
    return;
  }
  // Exactly what nativeInit runs for each analysis, library roots left out on both sides.
  auto init = [&](Figure& f, engine::AnalysisMode mode) {
    measure(f, [&] {
      engine::AnalysisOptions options;
      options.mode = mode;
      return engine::rebuildFromSources(root, nullptr, 0, engine::RebuildGraph::Build, options);
    });
  };
  // ORMSIGHT_BENCH_ONLY=django (or declared) runs one side alone, for a profiler.
  const char* only = std::getenv("ORMSIGHT_BENCH_ONLY");
  const std::string side = only ? only : "";
  // The sides alternate, so that the machine's drift (this VM's speed wanders by a quarter
  // within minutes) falls on both alike; a small tree, whose init takes milliseconds, gets
  // more rounds (at least 3, up to 50, about two seconds in all) so that its best figures are
  // not one lucky or unlucky run.
  Figure declared, django;
  const auto begin = Clock::now();
  for (int round = 0; round < 50; ++round) {
    if (round >= 3 && std::chrono::duration<double>(Clock::now() - begin).count() > 2.0) break;
    if (side != "django") init(declared, engine::AnalysisMode::Declared);
    if (side != "declared") init(django, engine::AnalysisMode::Django);
  }
  std::printf("%-14s declared: %8.1f ms wall %8.1f ms cpu  (%zu models, %zu field entries)\n", name.c_str(),
              declared.wallMs, declared.cpuMs, declared.models, declared.fields);
  std::printf("%-14s django:   %8.1f ms wall %8.1f ms cpu  (%zu models, %zu field entries)\n", name.c_str(),
              django.wallMs, django.cpuMs, django.models, django.fields);
  std::printf("%-14s django / declared: %.2fx wall, %.2fx cpu\n", name.c_str(), django.wallMs / declared.wallMs,
              django.cpuMs / declared.cpuMs);
  std::printf("%-14s freeing the state and what the init left: declared %.1f ms, django %.1f ms\n", name.c_str(),
              declared.teardownMs, django.teardownMs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string synthetic = argc > 1 ? argv[1] : "/tmp/ormsight-bench-ws";
  std::vector<std::string> roots;
  for (int i = 2; i < argc; ++i) roots.push_back(argv[i]);
  if (roots.empty()) roots.push_back("/usr/lib/python3/dist-packages/django");
  if (synthetic == "/tmp/ormsight-bench-ws" && !std::filesystem::exists(synthetic)) {
    std::string gen = "python3 '" + bench::benchFile("gen_workspace.py") + "' '" + synthetic + "' >/dev/null";
    if (std::system(gen.c_str()) != 0) std::printf("could not generate %s\n", synthetic.c_str());
  }
  compare("synthetic", synthetic);
  for (const std::string& root : roots) compare(std::filesystem::path(root).filename().string(), root);
  return 0;
}
