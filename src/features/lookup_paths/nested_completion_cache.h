// The cache of two-level relation__field completion items per model. Building these lists
// (every relation of a model times every field of its target) is the expensive part of a
// completion, and the editor asks for the same model on every keystroke.
//
// The cache records nothing about the graph it was filled from: the one the queries use is
// derived data of the native state (lookupCompletionCacheOf), so it lives and dies with the
// state it was filled from. Its mutex is always taken after the state lock and held only to
// look up, store or clear.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "engine/native_state.h"
#include "engine/poison_on_unwind.h"

namespace ormsight::lookup_paths {

// One relation__field item, serialised once when the list is built.
struct NestedItem {
  std::string name;  // relation name + "__" + field name
  std::string json;  // the whole completion item object
  uint8_t group = 2;
  uint32_t doubleUnderscores = 1;
  bool isRelation = false;
};

// Items in ascending byte order of name, no name twice.
using NestedItemList = std::vector<NestedItem>;

// The list depends on the model and on the two method properties that filter it (loading
// methods hide query-name entries, relation-only methods keep relations only), so those are
// the key. Keying by the method text itself would store equal lists once per spelling and let
// arbitrary method texts from the host grow the cache.
struct NestedCacheKey {
  std::string_view modelLabel;
  bool loading = false;
  bool relationOnly = false;
};

class NestedCompletionCache {
 public:
  struct Found {
    bool poisoned = false;
    std::shared_ptr<const NestedItemList> list;  // null when absent (or poisoned)
  };
  // The stored list of `key`; a poisoned cache reports itself and yields no list.
  Found find(const NestedCacheKey& key);
  // Stores `list` under `key` unless an entry is already there; returns the stored list.
  // Does nothing but return `list` when the cache is poisoned.
  std::shared_ptr<const NestedItemList> store(const NestedCacheKey& key,
                                              std::shared_ptr<const NestedItemList> list);
  // Empties the cache; a poisoned cache is left untouched (it is never read again anyway).
  void clear();
  bool poisoned();
  size_t size();

  // Runs fn() with the mutex held, as every access above does. An exception escaping fn
  // poisons the cache for good: its contents may be half-changed, so it is never read again.
  template <typename F>
  void locked(F&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    engine::PoisonOnUnwind guard(poisoned_);
    fn();
  }

 private:
  using StoredKey = std::tuple<std::string, bool, bool>;
  struct KeyLess {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return view(a) < view(b);
    }
    static std::tuple<std::string_view, bool, bool> view(const StoredKey& k) {
      return {std::get<0>(k), std::get<1>(k), std::get<2>(k)};
    }
    static std::tuple<std::string_view, bool, bool> view(const NestedCacheKey& k) {
      return {k.modelLabel, k.loading, k.relationOnly};
    }
  };

  std::mutex mutex_;
  bool poisoned_ = false;
  std::map<StoredKey, std::shared_ptr<const NestedItemList>, KeyLess> entries_;
};

// The cache of `state`, made on first use and freed with the state.
NestedCompletionCache& lookupCompletionCacheOf(const engine::NativeState& state);

}  // namespace ormsight::lookup_paths
