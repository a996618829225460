// Data derived from one native state: lookup indexes, prepared listings, caches of answers.
// Each kind is built on first use, shared by every reader of that state and freed with it, so
// no query can be answered from a state other than the one it reads, and nothing has to be
// emptied when a state is installed or dropped. Writers that change a state in place (the
// on-demand merge) reset it.
//
// A kind is named by its C++ type: `state.derived.get<T>(build)`. Adding one needs no edit
// here, only a type of its own (two features must not share a type).
//
// Locking: get is called with the shared side of the state lock held; it then takes the
// kind's own mutex (lock order: state lock, then a kind's mutex, then whatever lock the value
// has inside). The mutex is held while the value is built, so concurrent first readers of a
// kind build it once; readers of other kinds are not held up. A build may get another kind,
// never its own.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace ormsight::engine {

class DerivedData {
 public:
  // How many kinds a state can hold; raise it when a new kind does not fit.
  static constexpr size_t kCapacity = 16;

  DerivedData() = default;
  // A copy or a moved-to state starts with nothing derived: what was built for the original
  // may point into it.
  DerivedData(const DerivedData&) noexcept {}
  DerivedData& operator=(const DerivedData&) noexcept {
    reset();
    return *this;
  }

  // The value of kind T for this state. The first caller builds it with build(), which
  // returns std::shared_ptr<T> (or something convertible); later and concurrent callers get
  // the same value. When build throws, nothing is kept and the exception propagates; the
  // next caller builds again.
  template <typename T, typename Build>
  std::shared_ptr<T> get(Build&& build) const {
    Slot& slot = slots_[idOf<T>()];
    std::lock_guard<std::mutex> lock(slot.mu);
    if (!slot.value) {
      std::shared_ptr<T> built = build();
      slot.value = std::move(built);
    }
    // The value was made as a T (build's result), so casting its constness back is sound.
    return std::const_pointer_cast<T>(std::static_pointer_cast<const T>(slot.value));
  }

  // Forgets every value (they are freed once their last reader lets go). For writers that
  // change the state in place, with the exclusive side held, or for a state no one else sees.
  void reset() noexcept;

  // Whether a value of kind T is held (for tests).
  template <typename T>
  bool holds() const {
    Slot& slot = slots_[idOf<T>()];
    std::lock_guard<std::mutex> lock(slot.mu);
    return slot.value != nullptr;
  }

 private:
  struct Slot {
    std::mutex mu;
    std::shared_ptr<const void> value;
  };

  static size_t nextId();
  template <typename T>
  static size_t idOf() {
    static const size_t id = nextId();
    if (id >= kCapacity) throw std::length_error("more kinds of derived state data than DerivedData::kCapacity");
    return id;
  }

  mutable std::array<Slot, kCapacity> slots_;
};

}  // namespace ormsight::engine
