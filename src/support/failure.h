// Failures as values: a status and a message. Core code never throws across a module
// boundary; it returns Result<T>.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ormsight {

// How an operation failed: the core tells a malformed argument from everything else. The
// numbers are the ones Node-API gives these two statuses, so that the addon can carry the
// status of a failed Node-API call in the same field and name every status it meets.
enum class Status : int {
  InvalidArg = 1,
  GenericFailure = 9,
};

struct Failure {
  Status status = Status::GenericFailure;
  std::string message;
};

inline Failure genericFailure(std::string message) {
  return Failure{Status::GenericFailure, std::move(message)};
}

// Either a value or a failure.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}          // NOLINT(google-explicit-constructor)
  Result(Failure failure) : v_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Failure& failure() const { return std::get<1>(v_); }
  Failure& failure() { return std::get<1>(v_); }

 private:
  std::variant<T, Failure> v_;
};

// Result of an operation that yields nothing on success.
struct Unit {};
using Outcome = Result<Unit>;

}  // namespace ormsight
