// The process-wide native state (the resolved index and model graph of one workspace), the
// reader-writer lock that guards it with its poisoned flag, the generation counter, and the
// registry of caches that must be emptied whenever the state changes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "static_index/model_graph.h"
#include "static_index/module_facts.h"
#include "support/failure.h"

namespace ormsight::engine {

struct NativeState {
  StaticIndex index;          // resolved
  unsigned __int128 builtAtMs = 0;
  std::string root;           // exactly as passed by the installing operation
  ModelGraph graph;
  uint64_t generation = 0;
};

// The message of every operation that meets a poisoned lock.
inline constexpr const char* kPoisonedMessage = "native state lock poisoned";
Failure poisonedFailure();

// Caches derived from the state. Each registers its clear operation once (at load).
enum class StateCache { LookupCompletion, ExportTable };
void registerCacheClear(StateCache cache, void (*clear)());
void clearCache(StateCache cache);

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

// True when two workspace roots are the same path component by component (nothing resolved).
bool sameWorkspaceRoot(std::string_view a, std::string_view b);

}  // namespace ormsight::engine

#include "engine/native_state_inl.h"
