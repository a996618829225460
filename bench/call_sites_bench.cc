// The call-site pass against our own cold init, on the same workspace in the same run: what
// `ormsight check` pays (every module read, parsed with full detail and walked, one after the
// other as the export is called per file) next to what nativeInit pays (walk, facts parse,
// resolve, graph), plus the facts parse of the same bytes on one thread for scale.
//
// Usage: call_sites_bench [ROOT]
//   ROOT defaults to /tmp/ormsight-bench-callsites, made by bench/gen_workspace.py with
//   --files 4000 --models 8000 (npm run bench passes its 10,000-file workspace). The goal:
//   check within 1.5x cold init (both wall).
// Parse and pass times are the thread's CPU time, so that other load does not count.
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "discovery/source_snapshot.h"
#include "engine/lifecycle.h"
#include "features/call_sites/call_sites_query.h"
#include "python/parser.h"
#include "static_index/file_reader.h"

using namespace ormsight;
using Clock = std::chrono::steady_clock;

namespace {

double sinceMs(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

bool isDirectory(const std::string& path) {
  struct stat st{};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  std::string root = argc > 1 ? argv[1] : "/tmp/ormsight-bench-callsites";
  if (!isDirectory(root)) {
    std::fprintf(stderr, "no workspace at %s: make one with\n  python3 bench/gen_workspace.py %s --files 4000 --models 8000\n",
                 root.c_str(), root.c_str());
    return 1;
  }
  // The peer: cold init, best of 3 (the task pool's threads, as nativeInit runs).
  double initMs = 1e18, init1Ms = 1e18;
  std::unique_ptr<engine::NativeState> state;
  for (int i = 0; i < 3; ++i) {
    auto t = Clock::now();
    engine::RebuiltState built = engine::rebuildFromSources(root);
    initMs = std::min(initMs, sinceMs(t));
    state = std::move(built.state);
  }
  for (int i = 0; i < 2; ++i) {
    auto t = Clock::now();
    engine::RebuiltState built = engine::rebuildFromSources(root, nullptr, 1);
    init1Ms = std::min(init1Ms, sinceMs(t));
  }
  std::vector<std::string> paths;
  std::vector<std::string> texts;
  size_t bytes = 0;
  for (const ModuleFacts& m : state->index.modules) {
    paths.push_back(m.filePath);
    texts.push_back(readSourceFile(m.filePath).value_or(std::string()));
    bytes += texts.back().size();
  }
  double mb = bytes / 1e6;
  std::printf("workspace: %s: %zu modules, %.1f MB, %zu models\n", root.c_str(), paths.size(), mb,
              state->index.modelCandidates.size());

  // Facts parse of the same bytes, one thread (what the parse phase of init does per core).
  double factsMs = 1e18;
  for (int r = 0; r < 3; ++r) {
    double t0 = threadCpuMs();
    for (const std::string& text : texts) (void)python::parse(text);
    factsMs = std::min(factsMs, threadCpuMs() - t0);
  }
  // Full-detail parse alone.
  double fullMs = 1e18;
  for (int r = 0; r < 3; ++r) {
    double t0 = threadCpuMs();
    for (const std::string& text : texts) (void)python::parse(text, {python::ParseDetail::Full});
    fullMs = std::min(fullMs, threadCpuMs() - t0);
  }
  // The check's path: the export's work per file (read from disk, full parse, pass, JSON).
  double checkMs = 1e18, checkCpuMs = 1e18;
  size_t sites = 0, answerBytes = 0;
  for (int r = 0; r < 3; ++r) {
    sites = answerBytes = 0;
    auto t = Clock::now();
    double c0 = threadCpuMs();
    for (const std::string& path : paths) {
      Result<std::string> json = call_sites::ormCallSitesJson(*state, path, std::nullopt);
      if (!json) continue;
      answerBytes += json->size();
      for (size_t at = json->find("\"method\":"); at != std::string::npos; at = json->find("\"method\":", at + 1)) ++sites;
    }
    checkMs = std::min(checkMs, sinceMs(t));
    checkCpuMs = std::min(checkCpuMs, threadCpuMs() - c0);
  }
  std::printf("facts parse (1 thread)        %8.1f ms  %7.1f MB/s\n", factsMs, mb / factsMs * 1e3);
  std::printf("full parse (1 thread)         %8.1f ms  %7.1f MB/s  %.2fx the facts parse\n", fullMs, mb / fullMs * 1e3,
              fullMs / factsMs);
  std::printf("call-site pass (1 thread)     %8.1f ms  %7.1f MB/s  %.2fx the facts parse  (CPU; %.1f ms wall; %zu sites, %.1f MB JSON)\n",
              checkCpuMs, mb / checkCpuMs * 1e3, checkCpuMs / factsMs, checkMs, sites, answerBytes / 1e6);
  std::printf("cold init (task pool)         %8.1f ms  -> call-site pass is %.2fx cold init (goal: within 1.5x)\n",
              initMs, checkMs / initMs);
  std::printf("cold init (1 thread)          %8.1f ms  -> call-site pass is %.2fx cold init on one thread\n", init1Ms,
              checkMs / init1Ms);
  return 0;
}
