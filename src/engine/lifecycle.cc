#include "engine/lifecycle.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>

#include <chrono>
#include <exception>
#include <utility>
#include <vector>

#include "discovery/module_name.h"
#include "django/django_analysis.h"
#include "django/static_index_view.h"
#include "engine/django_state.h"
#include "discovery/path_components.h"
#include "discovery/source_snapshot.h"
#include "static_index/model_graph.h"
#include "static_index/resolver/resolver.h"
#include "static_index/static_index_builder.h"
#include "support/decimal.h"
#include "support/reclaimer.h"
#include "support/unicode_text.h"

namespace ormsight::engine {

namespace {

using Clock = std::chrono::steady_clock;

uint64_t nanosSince(Clock::time_point start) {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
}

uint64_t processCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(ts.tv_nsec);
}

Failure internalFailure(const char* what) { return genericFailure(std::string("internal error: ") + what); }

}  // namespace

uint32_t count32(size_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n); }

InitSummary summaryOf(std::string_view root, const NativeState& state) {
  InitSummary s;
  s.root = std::string(root);
  s.modelCount = count32(state.index.modelCandidates.size());
  s.fieldCount = count32(state.index.fields.size());
  s.edgeCount = state.graph.edgeCount();
  s.elapsedMs = 0;
  s.rebuilt = false;
  s.source = "cache";
  s.directModelCount = s.modelCount;
  return s;
}

namespace {

// A root that is missing or names a file would otherwise install an empty state that looks
// like a successful analysis of a workspace without models; the caller is told instead.
// A root that exists but cannot be listed (permissions, a link loop) still walks to nothing.
std::optional<Failure> rootFailure(std::string_view root) {
  struct stat st{};
  if (::stat(std::string(root).c_str(), &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return std::nullopt;
    return genericFailure("workspace root " + std::string(root) + ": no such directory");
  }
  if (!S_ISDIR(st.st_mode)) return genericFailure("workspace root " + std::string(root) + ": not a directory");
  return std::nullopt;
}

}  // namespace

Outcome installState(std::unique_ptr<NativeState> state) {
  std::unique_ptr<NativeState> previous;
  auto installed = withExclusiveState([&](std::unique_ptr<NativeState>& slot) {
    state->builtAtMs = wallClockMs();
    state->generation = nextGeneration();
    previous = std::move(slot);
    slot = std::move(state);
    return Unit{};
  });
  freeLater(std::move(previous));  // outside the lock, and off the caller's thread
  return installed;
}

unsigned __int128 wallClockMs() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<unsigned __int128>(ms);
}

namespace {

RebuiltState finishRebuild(std::string_view root, std::unique_ptr<NativeState> state, const ResolveCounts& counts,
                           size_t entryCount, Clock::time_point start) {
  // Whole seconds times 1000 plus the milliseconds of the remainder, in 32-bit arithmetic.
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  const uint64_t secs = static_cast<uint64_t>(elapsed) / 1'000'000'000u;
  const uint64_t nanos = static_cast<uint64_t>(elapsed) % 1'000'000'000u;

  RebuiltState out;
  out.summary = summaryOf(root, *state);
  InitSummary& s = out.summary;
  s.modelCount = counts.modelCount;
  s.elapsedMs = static_cast<uint32_t>(secs) * 1000u + static_cast<uint32_t>(nanos / 1'000'000u);
  s.rebuilt = true;
  s.source = "ast";
  s.parsedFileCount = count32(state->index.modules.size());
  s.parseFailureCount = entryCount > state->index.modules.size() ? count32(entryCount - state->index.modules.size()) : 0;
  s.directModelCount = counts.directModelCount;
  s.expandedModelCount = counts.expandedModelCount;
  state->root = std::string(root);
  out.state = std::move(state);
  return out;
}

// The django analysis of the walked files: its registry becomes the state's DjangoState and its
// records the state's index, so every query reads the same records in either mode.
// What is left of the analysis (the class table, the parse's class facts) served only the
// analysis and is handed back in `leftovers` for the caller to free off its thread.
ResolveCounts analyseTheDjangoWay(std::string_view root, const std::vector<std::string>& files, size_t maxThreads,
                                  const AnalysisOptions& options, NativeState& state,
                                  std::unique_ptr<django::DjangoAnalysis>& leftovers) {
  // The django analysis names files relative to the root (import roots, library roots).
  const std::string joined = joinRootPath(root, "x");
  const std::string_view prefix = std::string_view(joined).substr(0, joined.size() - 1);
  std::vector<std::string> relative;
  relative.reserve(files.size());
  for (const std::string& f : files) relative.push_back(f.starts_with(prefix) ? f.substr(prefix.size()) : f);
  std::unique_ptr<django::DjangoAnalysis> analysis =
      django::analyseDjango(root, relative, options.pythonPaths, maxThreads, options.settingsModule);
  state.index = django::takeStaticIndex(*analysis);
  std::vector<std::string> problems = analysis->apps.problems;
  problems.insert(problems.end(), analysis->registry.problems.begin(), analysis->registry.problems.end());
  auto django = std::make_shared<DjangoState>(std::move(analysis->registry), std::move(analysis->lookupRegistrations),
                                             std::move(problems));
  // get_user_model() names no model when the settings did not say which one it is.
  if (analysis->apps.authUserModelKnown) django->authUserModel = analysis->apps.authUserModel;
  else django->authUserModel.clear();
  django->importRoots = analysis->apps.importRoots;
  state.django = std::move(django);
  leftovers = std::move(analysis);
  ResolveCounts counts;
  counts.modelCount = count32(state.index.modelCandidates.size());
  counts.directModelCount = counts.modelCount;
  return counts;
}

}  // namespace

RebuiltState rebuildFromSources(std::string_view root, RebuildPhases* phases, size_t maxThreads, RebuildGraph graph,
                                const AnalysisOptions& options) {
  RebuildPhases local;
  RebuildPhases& ph = phases ? *phases : local;
  const Clock::time_point start = Clock::now();

  Clock::time_point t = Clock::now();
  uint64_t cpu = phases ? processCpuNs() : 0;
  // CPU time of the step just ended (only when phases are asked for), and the next start.
  auto cpuStep = [&]() -> uint64_t {
    if (!phases) return 0;
    uint64_t now = processCpuNs(), step = now - cpu;
    cpu = now;
    return step;
  };
  auto state = std::make_unique<NativeState>();
  state->analysis = options;
  if (options.mode == AnalysisMode::Django) {
    std::vector<std::string> files = snapshotSourcePaths(root);
    ph.walkNs = nanosSince(t);
    ph.walkCpuNs = cpuStep();
    t = Clock::now();
    const size_t fileCount = files.size();
    std::unique_ptr<django::DjangoAnalysis> leftovers;
    ResolveCounts counts = analyseTheDjangoWay(root, files, maxThreads, options, *state, leftovers);
    files = {};
    ph.parseNs = nanosSince(t);
    ph.parseCpuNs = cpuStep();
    t = Clock::now();
    if (graph == RebuildGraph::Build) {
      state->graph = buildModelGraph(state->index);
      addDjangoManagers(state->graph, *state->django);
    }
    // Freed only now: freeing them beside the graph build took a core and the allocator's
    // lock from it, and made the build a third slower on two cores.
    freeLater(std::move(leftovers));
    ph.graphNs = nanosSince(t);
    ph.graphCpuNs = cpuStep();
    return finishRebuild(root, std::move(state), counts, fileCount, start);
  }
  std::vector<std::string> files = snapshotSourcePaths(root);
  const size_t entryCount = files.size();
  ph.walkNs = nanosSince(t);
  ph.walkCpuNs = cpuStep();

  t = Clock::now();
  state->index = buildStaticIndex(root, files, maxThreads);
  files = {};
  ph.parseNs = nanosSince(t);
  ph.parseCpuNs = cpuStep();

  t = Clock::now();
  ResolveCounts counts = resolveStaticIndex(state->index);
  ph.resolveNs = nanosSince(t);
  ph.resolveCpuNs = cpuStep();

  t = Clock::now();
  if (graph == RebuildGraph::Build) state->graph = buildModelGraph(state->index);
  ph.graphNs = nanosSince(t);
  ph.graphCpuNs = cpuStep();

  return finishRebuild(root, std::move(state), counts, entryCount, start);
}

Result<InitSummary> nativeInit(std::string_view root, bool force, const AnalysisOptions& options) noexcept {
  try {
    // Reuse: answered under the shared side, so queries keep running meanwhile.
    auto reused = withSharedState([&](const NativeState* state) -> std::optional<InitSummary> {
      if (!state || force || state->analysis != options || !samePathComponents(state->root, root)) return std::nullopt;
      return summaryOf(root, *state);
    });
    if (!reused) return reused.failure();
    if (*reused) return std::move(**reused);

    if (auto failure = rootFailure(root)) return std::move(*failure);

    // Rebuild with no lock held: readers still see the installed state.
    RebuiltState built = rebuildFromSources(root, nullptr, 0, RebuildGraph::Build, options);

    // Install; readers wait only for the swap.
    auto installed = installState(std::move(built.state));
    if (!installed) return installed.failure();  // poisoned meanwhile: the rebuilt state is dropped
    return std::move(built.summary);
  } catch (const std::exception& e) {
    return internalFailure(e.what());
  } catch (...) {
    return internalFailure("unknown exception");
  }
}

void nativeDrop() noexcept {
  std::unique_ptr<NativeState> previous;
  try {
    // A poisoned lock leaves the state as it is.
    (void)withExclusiveState([&](std::unique_ptr<NativeState>& slot) {
      previous = std::move(slot);
      return Unit{};
    });
  } catch (...) {
    // Cannot happen for a move; the lock would be poisoned and the state kept.
  }
  previous.reset();  // freed now, with what was derived from it, after the lock is released
}

StateInfo nativeStateInfo() noexcept {
  try {
    auto info = withSharedState([](const NativeState* state) {
      StateInfo out;
      if (!state) return out;
      out.initialized = true;
      out.root = toUtf8Lossy(state->root);
      out.modelCount = count32(state->index.modelCandidates.size());
      out.fieldCount = count32(state->index.fields.size());
      out.builtAtMs = decimalText(state->builtAtMs);
      out.analysis = state->analysis.mode;
      if (state->django) out.problems = state->django->problems;
      return out;
    });
    if (!info) return StateInfo{};
    return std::move(*info);
  } catch (...) {
    return StateInfo{};
  }
}

const char* nativeVersion() noexcept { return "0.1.0"; }

}  // namespace ormsight::engine
