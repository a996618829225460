// The Django analysis against the declared one, side by side on the same workspaces: the
// synthetic 10,000-file workspace (bench/gen_workspace.py) and Django's own source. Each
// side runs walk, parse, resolution and model graph; the Django side also reads the settings,
// builds the class table and the registry. Library roots are not given, so both read the same
// files. Figures: best-of-3 wall time and process CPU time per side, and their ratio.
//
// Usage: django_bench [SYNTHETIC_ROOT] [DJANGO_ROOT]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "discovery/module_name.h"
#include "discovery/source_snapshot.h"
#include "django/django_analysis.h"
#include "django/static_index_view.h"
#include "static_index/model_graph.h"
#include "static_index/resolver/resolver.h"
#include "static_index/static_index_builder.h"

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
  size_t models = 0;
  size_t fields = 0;
};

Figure best(const std::function<std::pair<size_t, size_t>()>& run) {
  Figure f;
  for (int i = 0; i < 3; ++i) {
    double c0 = cpuMs();
    auto t0 = Clock::now();
    auto [models, fields] = run();
    double wall = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    double cpu = cpuMs() - c0;
    f.wallMs = std::min(f.wallMs, wall);
    f.cpuMs = std::min(f.cpuMs, cpu);
    f.models = models;
    f.fields = fields;
  }
  return f;
}

void compare(const std::string& name, const std::string& root) {
  if (!std::filesystem::is_directory(root)) {
    std::printf("%-10s skipped: %s is not a directory\n", name.c_str(), root.c_str());
    return;
  }
  Figure declared = best([&] {
    SourceSnapshot snap = takeSourceSnapshot(root, {});
    std::vector<std::string> files;
    for (const auto& e : snap.entries) files.push_back(joinRootPath(root, e.relativePath));
    StaticIndex index = buildStaticIndex(root, files);
    resolveStaticIndex(index);
    ModelGraph graph = buildModelGraph(index);
    return std::make_pair(index.modelCandidates.size(), index.fields.size());
  });
  Figure django = best([&] {
    SourceSnapshot snap = takeSourceSnapshot(root, {});
    std::vector<std::string> relative;
    for (const auto& e : snap.entries) relative.push_back(e.relativePath);
    std::unique_ptr<django::DjangoAnalysis> a = django::analyseDjango(root, relative, {});
    StaticIndex index = django::takeStaticIndex(*a);
    ModelGraph graph = buildModelGraph(index);
    return std::make_pair(index.modelCandidates.size(), index.fields.size());
  });
  std::printf("%-10s declared: %8.1f ms wall %8.1f ms cpu  (%zu models, %zu field entries)\n", name.c_str(),
              declared.wallMs, declared.cpuMs, declared.models, declared.fields);
  std::printf("%-10s django:   %8.1f ms wall %8.1f ms cpu  (%zu models, %zu field entries)\n", name.c_str(),
              django.wallMs, django.cpuMs, django.models, django.fields);
  std::printf("%-10s django / declared: %.2fx wall, %.2fx cpu\n", name.c_str(), django.wallMs / declared.wallMs,
              django.cpuMs / declared.cpuMs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string synthetic = argc > 1 ? argv[1] : "/tmp/ormsight-bench-ws";
  std::string djangoRoot = argc > 2 ? argv[2] : "/usr/lib/python3/dist-packages/django";
  if (!std::filesystem::is_directory(synthetic)) {
    std::string script = (std::filesystem::path(__FILE__).parent_path() / "gen_workspace.py").string();
    std::string gen = "python3 " + script + " " + synthetic + " >/dev/null";
    if (std::system(gen.c_str()) != 0) std::printf("could not generate %s\n", synthetic.c_str());
  }
  compare("synthetic", synthetic);
  compare("django", djangoRoot);
  return 0;
}
