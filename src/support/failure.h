// Failures as values: a status (numbered as Node-API numbers its statuses) and a message.
// Core code never throws across a module boundary; it returns Result<T>.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ormsight {

enum class Status : int {
  Ok = 0,
  InvalidArg = 1,
  ObjectExpected = 2,
  StringExpected = 3,
  NameExpected = 4,
  FunctionExpected = 5,
  NumberExpected = 6,
  BooleanExpected = 7,
  ArrayExpected = 8,
  GenericFailure = 9,
  PendingException = 10,
  Cancelled = 11,
  EscapeCalledTwice = 12,
  HandleScopeMismatch = 13,
  CallbackScopeMismatch = 14,
  QueueFull = 15,
  Closing = 16,
  BigintExpected = 17,
  DateExpected = 18,
  ArrayBufferExpected = 19,
  DetachableArraybufferExpected = 20,
  WouldDeadlock = 21,
  NoExternalBuffersAllowed = 22,
};

// The `code` text a status shows in JavaScript ("Unknown" for numbers outside the table).
const char* statusCode(int status);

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
