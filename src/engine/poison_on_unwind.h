// Marks a flag when an exception unwinds through a scope: the data that scope was changing
// may be half-changed, so whoever owns the flag stops trusting it (the state lock, a cache).
#pragma once

#include <exception>

namespace ormsight::engine {

class PoisonOnUnwind {
 public:
  explicit PoisonOnUnwind(bool& flag) : flag_(flag), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) flag_ = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& flag_;
  int exceptions_;
};

}  // namespace ormsight::engine
