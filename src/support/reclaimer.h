// What an init throws away can hold hundreds of thousands of records: a state replaced by a
// rebuild, or what the django analysis needed only while it ran (its class table, a parse of
// every module's classes). Freeing it took from a few milliseconds on real projects to a third
// of a second on large workspaces, on the caller's thread, while the editor waited for an
// answer that was already there. It is freed on a thread of its own instead.
#pragma once

#include <memory>
#include <new>
#include <utility>

namespace ormsight {

// Anything handed to the reclaimer, freed by its destructor.
class Disposable {
 public:
  virtual ~Disposable() = default;
};

// Frees `garbage` off the caller's thread. At most a few objects wait: a caller that finds the
// queue full (or no thread to be had) frees its own in place, so memory stays bounded however
// fast they come.
void freeDisposableLater(std::unique_ptr<Disposable> garbage) noexcept;

// Blocks until everything handed over so far is freed. For benchmarks, which measure one init
// at a time: the previous one's freeing must not run beside the next.
void waitUntilReclaimed();

template <typename T>
void freeLater(std::unique_ptr<T> object) noexcept {
  if (!object) return;
  struct Held final : Disposable {
    explicit Held(std::unique_ptr<T>&& p) : held(std::move(p)) {}
    std::unique_ptr<T> held;
  };
  Held* wrapper = new (std::nothrow) Held(std::move(object));
  if (wrapper == nullptr) {
    object.reset();  // no memory for the wrapper: the object was not moved, and is freed here
    return;
  }
  freeDisposableLater(std::unique_ptr<Disposable>(wrapper));
}

}  // namespace ormsight
