// The four state-management operations: nativeInit builds (or reuses) the native state of a
// workspace, nativeDrop discards it, nativeStateInfo reports on it, nativeVersion names the
// engine's version. None of them throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/native_state.h"
#include "support/failure.h"

namespace ormsight::engine {

// The result of nativeInit (and, with its own values, of initialising from a surface index).
// Fields in the order the host sees them as properties.
struct InitSummary {
  std::string root;  // as passed
  uint32_t modelCount = 0;
  uint32_t fieldCount = 0;
  uint32_t edgeCount = 0;
  uint32_t elapsedMs = 0;  // 0 when reused
  bool rebuilt = false;
  std::string source;  // "ast" (built from sources) | "cache" (installed state reused)
  uint32_t parsedFileCount = 0;
  uint32_t parseFailureCount = 0;
  uint32_t directModelCount = 0;
  uint32_t expandedModelCount = 0;
};

struct StateInfo {
  bool initialized = false;
  std::optional<std::string> root;  // present only when a state is installed
  uint32_t modelCount = 0;
  uint32_t fieldCount = 0;
  std::string builtAtMs = "0";  // decimal milliseconds since the Unix epoch
  AnalysisMode analysis = AnalysisMode::Declared;
  std::vector<std::string> problems;  // django analysis: what could not be resolved
};

// Builds or reuses the state for `root`. With `force` false and a state installed for the same
// workspace (component-wise root comparison), answers from it without touching the disk.
// Otherwise walks, parses, resolves and builds the graph with no lock held, then installs the
// result (installState).
// Fails when the root does not exist or is not a directory (the message names the root), with
// "native state lock poisoned", or with an internal error such as running out of memory.
// A state is reused only when it was built with the same analysis options.
Result<InitSummary> nativeInit(std::string_view root, bool force, const AnalysisOptions& options = {}) noexcept;

// Discards the state, with what was derived from it, unless the lock is poisoned.
void nativeDrop() noexcept;

// What is installed; a poisoned lock reads as no state.
StateInfo nativeStateInfo() noexcept;

// The engine's version, "0.1.0".
const char* nativeVersion() noexcept;

// ---- building blocks for the other writers of the state and for benchmarks -----------------

// Installs `state` as the process's state: stamps its build time and a new generation and
// swaps it in under the exclusive side. The replaced state (and all derived from it) is freed
// after the lock is released, so readers wait only for the swap. Every operation that
// installs a whole state goes through here. Fails only with the poisoned failure, in which
// case `state` is dropped and the installed one kept.
Outcome installState(std::unique_ptr<NativeState> state);

// Counts as the summaries report them: sizes beyond the 32-bit range read as its maximum.
uint32_t count32(size_t n);

// The summary of `state` for `root`, as a reuse reports it: the state's own counts, nothing
// rebuilt (source "cache", elapsed 0, no files parsed, every model direct). Operations that
// build a state start from it and set what their run adds.
InitSummary summaryOf(std::string_view root, const NativeState& state);

// Durations of the rebuild steps in nanoseconds: wall clock, and CPU time of the whole
// process (all threads; meaningful when nothing else runs in the process, as in benchmarks).
struct RebuildPhases {
  uint64_t walkNs = 0;
  uint64_t parseNs = 0;
  uint64_t resolveNs = 0;
  uint64_t graphNs = 0;
  uint64_t walkCpuNs = 0;
  uint64_t parseCpuNs = 0;
  uint64_t resolveCpuNs = 0;
  uint64_t graphCpuNs = 0;
};

struct RebuiltState {
  std::unique_ptr<NativeState> state;  // root set; built-at and generation left for install
  InitSummary summary;                 // rebuilt = true, source = "ast"
};

// What a rebuild makes besides the resolved index: callers that only read the index (the
// surface writer, the source merge) skip the model graph.
enum class RebuildGraph { Build, Skip };

// Runs the whole pipeline for `root` without touching the installed state or any lock.
// `maxThreads` limits the parse (0: the whole task pool). With RebuildGraph::Skip the state's
// graph stays empty and the summary's edgeCount is 0. May throw std::bad_alloc.
// With the django analysis the index holds the models and fields Django registers and the
// state keeps the registry (NativeState::django).
RebuiltState rebuildFromSources(std::string_view root, RebuildPhases* phases = nullptr, size_t maxThreads = 0,
                                RebuildGraph graph = RebuildGraph::Build, const AnalysisOptions& options = {});

// Milliseconds since the Unix epoch by the wall clock; 0 before the epoch.
unsigned __int128 wallClockMs();

}  // namespace ormsight::engine
