// The process-wide native state (the resolved index and model graph of one workspace, with the
// data derived from it), the reader-writer lock that guards it with its poisoned flag, and the
// generation counter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/analysis_options.h"
#include "engine/derived_data.h"
#include "static_index/model_graph.h"
#include "static_index/module_facts.h"
#include "support/failure.h"

namespace ormsight::engine {

struct DjangoState;  // engine/django_state.h

struct NativeState {
  StaticIndex index;          // resolved
  unsigned __int128 builtAtMs = 0;
  std::string root;           // exactly as passed by the installing operation
  ModelGraph graph;
  uint64_t generation = 0;
  // Built by the queries on first use, freed with the state; see derived_data.h.
  DerivedData derived;
  // The analysis the state was built with; a state is reused only for the same one.
  AnalysisOptions analysis;
  // Django analysis only: the registry the queries answer from.
  std::shared_ptr<const DjangoState> django;

  bool isDjango() const { return analysis.mode == AnalysisMode::Django && django != nullptr; }
};

// The message of every operation that meets a poisoned lock.
inline constexpr const char* kPoisonedMessage = "native state lock poisoned";
Failure poisonedFailure();

// Takes the next generation from the process-wide counter (the first is 1).
uint64_t nextGeneration();

// Shared-side access. Runs fn(const NativeState*) with the shared side held; the pointer is
// null when no state is installed. Returns the poisoned failure instead of running fn when
// the lock is poisoned.
template <typename F>
auto withSharedState(F&& fn) -> Result<decltype(fn(static_cast<const NativeState*>(nullptr)))>;

// Exclusive-side access. Runs fn(std::unique_ptr<NativeState>& slot) with the exclusive side
// held; fn may install, replace, change or drop the state. An exception escaping fn poisons
// the lock for good (and is rethrown). Returns the poisoned failure without running fn when
// the lock is already poisoned.
template <typename F>
auto withExclusiveState(F&& fn) -> Result<decltype(fn(std::declval<std::unique_ptr<NativeState>&>()))>;

bool isPoisoned();

// Generation of the installed state; 0 when none is installed or the lock is poisoned.
uint64_t installedGeneration();

}  // namespace ormsight::engine

#include "engine/native_state_inl.h"
