// The member and relation-target queries without the JavaScript side: per-call wall time and
// thread CPU time (which a loaded machine does not inflate), p50 and p99, on the synthetic
// workspace. Peer measured in the same run: copying the full listing's bytes into fresh
// memory, the floor of producing a new document of that size.
//
// Usage: members_bench [WORKSPACE]   (default /tmp/ormsight-bench-ws, see bench/gen_workspace.py)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/lifecycle.h"
#include "features/orm_members_query.h"
#include "features/relation_targets.h"

using namespace ormsight;

namespace {

// The steady clock's epoch is arbitrary, so only the difference between two readings means
// anything.
double wallUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Counts the calling thread alone: work a query handed to another thread would show in the wall
// figure but not here. Seconds and nanoseconds are joined as microseconds, so 2 s and 500,000 ns
// give 2,000,500.
double cpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// All four are in microseconds, and their order must match the braced return in measure().
struct Figures {
  double wallP50, wallP99, cpuP50, cpuP99;
};

// Sorts the caller's vector in place and takes the element at the rounded-down rank, without
// interpolation: for 40 samples p99 is index 38 (39 * 0.99 = 38.61), the second largest, and p50
// is index 19. `v` must not be empty, because size() - 1 would wrap around.
double percentile(std::vector<double>& v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(static_cast<double>(v.size() - 1) * p)];
}

// Runs up to 200 untimed calls first, then `n` timed ones. Both loops count from 0, so the timed
// run begins with inputs the warm-up has already touched.
Figures measure(int n, const std::function<size_t(int)>& call) {
  size_t sink = 0;
  for (int i = 0; i < std::min(n, 200); ++i) sink += call(i);
  std::vector<double> wall(n), cpu(n);
  for (int i = 0; i < n; ++i) {
    // The wall clock is read first here and last below, so the wall interval encloses the CPU one
    // and includes the cost of both CPU clock readings.
    const double w0 = wallUs(), c0 = cpuUs();
    sink += call(i);
    cpu[i] = cpuUs() - c0;
    wall[i] = wallUs() - w0;
  }
  if (sink == 1) std::printf(" ");  // keeps the calls from being optimised away
  return {percentile(wall, 0.5), percentile(wall, 0.99), percentile(cpu, 0.5), percentile(cpu, 0.99)};
}

// `unit` and `scale` go together: figures arrive in microseconds and are divided by `scale`, so
// "ms" needs 1e3 (2500 becomes 2.5).
void report(const char* name, const Figures& f, const char* unit = "us", double scale = 1) {
  std::printf("%-46s wall p50 %9.1f p99 %9.1f %s   cpu p50 %9.1f p99 %9.1f %s\n", name, f.wallP50 / scale,
              f.wallP99 / scale, unit, f.cpuP50 / scale, f.cpuP99 / scale, unit);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string root = argc > 1 ? argv[1] : "/tmp/ormsight-bench-ws";
  auto summary = engine::nativeInit(root, true);
  if (!summary.ok()) {
    std::fprintf(stderr, "nativeInit failed: %s\n", summary.failure().message.c_str());
    return 1;
  }
  std::printf("%s: %u models, %u field entries\n", root.c_str(), summary->modelCount, summary->fieldCount);
  // Stops before the picks below, where a remainder by an empty node list would divide by zero.
  if (summary->modelCount == 0) {
    std::fprintf(stderr, "no models (generate the workspace with bench/gen_workspace.py)\n");
    return 1;
  }

  // Everything is measured inside this callback, since `nodes` and `picks` hold pointers into the
  // state's own graph.
  auto ran = engine::withSharedState([&](const engine::NativeState* state) {
    const engine::NativeState& s = *state;
    std::vector<const ModelNode*> nodes;
    for (const auto& entry : s.graph.modelsByLabel) nodes.push_back(&entry.second);
    std::vector<const ModelNode*> picks;
    // A fixed seed gives the same sequence of picks on each run over the same models. The shift
    // keeps the high bits, as the low bits of such a generator repeat after short periods.
    uint64_t seed = 12345;
    for (int i = 0; i < 4096; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      picks.push_back(nodes[(seed >> 33) % nodes.size()]);
    }
    // The mask wraps the call number around the 4096 picks (call 4096 uses pick 0 again), so it
    // must stay one less than their count, a power of two.
    auto m = [&](int i) -> const ModelNode& { return *picks[static_cast<size_t>(i) & 4095]; };
    const int n = 20000;

    std::printf("-- resolveOrmMemberJson\n");
    report("  manager filter", measure(n, [&](int i) { return resolveOrmMemberJson(s, m(i).label, "manager", "filter").size(); }));
    // A model without fields is asked for "pk" instead, so names[0] is never read from an empty
    // list.
    report("  instance first field", measure(n, [&](int i) {
      const auto& names = m(i).fieldNames;
      return resolveOrmMemberJson(s, m(i).label, "instance", names.empty() ? "pk" : names[0]).size();
    }));
    report("  instance built-in save", measure(n, [&](int i) { return resolveOrmMemberJson(s, m(i).label, "instance", "save").size(); }));
    report("  model_class missing method", measure(n, [&](int i) { return resolveOrmMemberJson(s, m(i).label, "model_class", "nope").size(); }));

    std::printf("-- listOrmMemberCompletionsJson\n");
    report("  manager (62 items)", measure(n, [&](int i) {
      return listOrmMemberCompletionsJson(s, m(i).label, "manager", std::nullopt, "objects").size();
    }));
    report("  instance", measure(n, [&](int i) {
      return listOrmMemberCompletionsJson(s, m(i).label, "instance", std::nullopt, std::nullopt).size();
    }));
    report("  queryset prefix \" fi \"", measure(n, [&](int i) {
      return listOrmMemberCompletionsJson(s, m(i).label, "queryset", " fi ", std::nullopt).size();
    }));
    report("  model_class", measure(n, [&](int i) {
      return listOrmMemberCompletionsJson(s, m(i).label, "model_class", std::nullopt, std::nullopt).size();
    }));

    std::printf("-- resolveRelationTargetJson\n");
    report("  label", measure(n, [&](int i) { return resolveRelationTargetJson(s.graph, m(i).label).size(); }));
    report("  import path", measure(n, [&](int i) { return resolveRelationTargetJson(s.graph, m(i).importPath).size(); }));
    report("  class name", measure(n, [&](int i) { return resolveRelationTargetJson(s.graph, m(i).objectName).size(); }));

    std::printf("-- listRelationTargetsJson (%zu models)\n", nodes.size());
    // Timed by hand, because the warm-up in measure() would hide the cost of the first call. Its
    // size also sets how many bytes the peer copies.
    const double w0 = wallUs();
    const size_t bytes = listRelationTargetsJson(s, std::nullopt).size();
    std::printf("  first call (prepares the listing)               %.1f ms\n", (wallUs() - w0) / 1e3);
    report("  prefix matching nothing", measure(2000, [&](int) { return listRelationTargetsJson(s, "zzzz").size(); }));
    // Each document stays alive, as Buffers handed to JavaScript do until collected, so every
    // call writes fresh memory, like the peer below.
    std::vector<std::string> kept;
    // Reserving keeps the vector from reallocating during a timed call. With 40 warm-up and 40
    // timed calls, the 65th finds 64 documents and frees them, inside one timed sample.
    kept.reserve(64);
    report("  full listing", measure(40, [&](int) {
      if (kept.size() == 64) kept.clear();
      kept.push_back(listRelationTargetsJson(s, std::nullopt));
      return kept.back().size();
    }), "ms", 1e3);
    const std::string source(bytes, 'x');
    std::vector<std::unique_ptr<char[]>> copies;
    // Plain new[] leaves the buffer uninitialised, so the memcpy is the first and only write to
    // it; a zeroing allocation would write the bytes twice. Old copies are dropped at 64, as in
    // the listing above, so both sides pay for freeing alike.
    report("  peer: copy of as many bytes into fresh memory", measure(40, [&](int) {
      if (copies.size() == 64) copies.clear();
      copies.emplace_back(new char[bytes]);
      std::memcpy(copies.back().get(), source.data(), bytes);
      return bytes;
    }), "ms", 1e3);
    std::printf("  (%zu bytes per full listing)\n", bytes);
    return 0;
  });
  // The exit code depends on whether the callback could run at all; the 0 it returns is not looked
  // at.
  return ran.ok() ? 0 : 1;
}
