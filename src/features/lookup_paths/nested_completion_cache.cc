#include "features/lookup_paths/nested_completion_cache.h"

#include <utility>

namespace ormsight::lookup_paths {

NestedCompletionCache::Found NestedCompletionCache::find(const NestedCacheKey& key) {
  Found found;
  locked([&] {
    found.poisoned = poisoned_;
    if (poisoned_) return;
    auto it = entries_.find(key);
    if (it != entries_.end()) found.list = it->second;
  });
  return found;
}

std::shared_ptr<const NestedItemList> NestedCompletionCache::store(
    const NestedCacheKey& key, std::shared_ptr<const NestedItemList> list) {
  locked([&] {
    if (poisoned_) return;
    // Two readers may build the same list at once; the first stored one is kept for both.
    auto it = entries_.find(key);
    if (it != entries_.end()) {
      list = it->second;
      return;
    }
    entries_.emplace(StoredKey{std::string(key.modelLabel), key.loading, key.relationOnly}, list);
  });
  return list;
}

void NestedCompletionCache::clear() {
  // Destroy the lists outside the mutex: a large cache should not stall concurrent lookups.
  decltype(entries_) dropped;
  locked([&] {
    if (!poisoned_) dropped.swap(entries_);
  });
}

bool NestedCompletionCache::poisoned() {
  bool result = false;
  locked([&] { result = poisoned_; });
  return result;
}

size_t NestedCompletionCache::size() {
  size_t result = 0;
  locked([&] { result = entries_.size(); });
  return result;
}

NestedCompletionCache& lookupCompletionCacheOf(const engine::NativeState& state) {
  // The reference stays valid while the caller holds the shared side of the state lock: the
  // state keeps the cache until it is freed or merged into, both under the exclusive side.
  return *state.derived.get<NestedCompletionCache>([] { return std::make_shared<NestedCompletionCache>(); });
}

}  // namespace ormsight::lookup_paths
