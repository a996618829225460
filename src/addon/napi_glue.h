// The Node-API skin: argument conversion, result values, returned errors and thrown failures.
// Every export is a thin function built from these pieces (export_args.h reads its arguments,
// export_table.cc lists it); no C++ exception ever leaves a Node-API callback.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/failure.h"

namespace ormsight::addon {

// ---- failures ------------------------------------------------------------------------------

// Throws `failure` into JavaScript: a pending exception wins over it; PendingException
// throws nothing.
void throwFailure(napi_env env, const Failure& failure);

// Failure of a Node-API call with the status it returned. Failures carry Node-API's status
// numbers: the core's two statuses are numbered as Node-API numbers them, and a failed call
// passes its own status on in the same field.
Failure napiFailure(napi_status status, std::string message);

// The `code` text JavaScript sees for a failure's status ("Unknown" outside Node-API's table).
const char* statusCode(Status status);

// ---- arguments -----------------------------------------------------------------------------

class CallArgs {
 public:
  // Reads exactly `count` arguments (missing ones read as undefined).
  static Result<CallArgs> read(napi_env env, napi_callback_info info, size_t count);
  napi_value operator[](size_t i) const { return values_[i]; }
  napi_env env() const { return env_; }

 private:
  napi_env env_ = nullptr;
  std::vector<napi_value> values_;
};

// Describes a value for a conversion message: its type, and for objects their JSON text,
// for functions their name, for booleans and numbers their string form.
std::string describe(napi_env env, napi_value value);

Result<std::string> toString(napi_env env, napi_value value);
Result<std::optional<std::string>> toOptionalString(napi_env env, napi_value value);
Result<std::optional<bool>> toOptionalBool(napi_env env, napi_value value);
Result<uint32_t> toUint32(napi_env env, napi_value value);
Result<std::vector<std::string>> toStringList(napi_env env, napi_value value);
Result<std::optional<std::vector<std::string>>> toOptionalStringList(napi_env env, napi_value value);

// A Buffer argument borrowed for the duration of the call (a reference keeps it alive).
class BufferArg {
 public:
  static Result<BufferArg> read(napi_env env, napi_value value);
  BufferArg(BufferArg&& other) noexcept;
  BufferArg& operator=(BufferArg&&) = delete;
  ~BufferArg();
  std::string_view bytes() const { return {data_, length_}; }

 private:
  BufferArg() = default;
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
  const char* data_ = nullptr;
  size_t length_ = 0;
};

// ---- results -------------------------------------------------------------------------------

Result<napi_value> makeString(napi_env env, std::string_view text);
Result<napi_value> makeUint32(napi_env env, uint32_t n);
Result<napi_value> makeBool(napi_env env, bool b);
Result<napi_value> makeUndefined(napi_env env);
Result<napi_value> makeNull(napi_env env);
// A Buffer over `length` bytes at `data` without copying them. `release(hint)` frees the memory
// they lie in: the Buffer calls it when collected, or this function calls it before returning
// when no external Buffer was made (the bytes are then copied where external buffers are
// refused, and an error is returned otherwise).
Result<napi_value> makeExternalBuffer(napi_env env, const char* data, size_t length, void (*release)(void*),
                                      void* hint);

// A Buffer over `length` bytes at `data`, which lie in memory kept alive by `owner`, a
// std::unique_ptr (moving it leaves the bytes where they are); the Buffer takes it over.
template <typename Owner>
Result<napi_value> makeOwnedBuffer(napi_env env, Owner owner, const char* data, size_t length) {
  auto held = std::make_unique<Owner>(std::move(owner));
  return makeExternalBuffer(env, data, length, [](void* hint) { delete static_cast<Owner*>(hint); }, held.release());
}

// A Buffer holding the whole of `json`, taken over without copying.
inline Result<napi_value> makeJsonDocument(napi_env env, std::string json) {
  auto held = std::make_unique<std::string>(std::move(json));
  const char* data = held->data();
  const size_t length = held->size();
  return makeOwnedBuffer(env, std::move(held), data, length);
}
// An Error object with `code` and `message`: handed back as a value, or thrown (throwFailure).
Result<napi_value> makeReturnedError(napi_env env, const Failure& failure);
Result<napi_value> makeStringArray(napi_env env, const std::vector<std::string>& items);

// Builds a plain object property by property, in call order.
class ObjectBuilder {
 public:
  static Result<ObjectBuilder> create(napi_env env);
  // Sets `name` to `value`; returns false (and remembers the failure) when it cannot.
  ObjectBuilder& set(const char* name, Result<napi_value> value);
  Result<napi_value> finish();

 private:
  napi_env env_ = nullptr;
  napi_value object_ = nullptr;
  std::optional<Failure> failure_;
};

// Sets element `index` of `array`.
Outcome setElement(napi_env env, napi_value array, uint32_t index, napi_value value);

// ---- wrappers ------------------------------------------------------------------------------

// Runs `body` (returning Result<napi_value>), turns a failure into a thrown error and any C++
// exception into a thrown GenericFailure. Use as the whole body of every export callback.
template <typename Body>
napi_value guard(napi_env env, Body&& body) noexcept {
  try {
    Result<napi_value> result = body();
    if (result.ok()) return result.value();
    throwFailure(env, result.failure());
  } catch (const std::exception& e) {
    throwFailure(env, genericFailure(std::string("internal error: ") + e.what()));
  } catch (...) {
    throwFailure(env, genericFailure("internal error"));
  }
  return nullptr;
}

// The result of a query export: a JSON document, `null` (nothing to answer or no state), or
// the returned error (for example "native state lock poisoned").
Result<napi_value> answerQuery(napi_env env, Result<std::optional<std::string>> answer);

}  // namespace ormsight::addon

#include "engine/native_state.h"

namespace ormsight::addon {

// Runs a query under the shared side of the state lock: `null` without a state, the returned
// error when the lock is poisoned, otherwise fn(state) (a JSON text or nullopt for `null`).
template <typename Fn>
Result<napi_value> answerStateQuery(napi_env env, Fn&& fn) {
  auto answer = engine::withSharedState([&](const engine::NativeState* state) -> std::optional<std::string> {
    if (!state) return std::nullopt;
    return fn(*state);
  });
  return answerQuery(env, std::move(answer));
}

}  // namespace ormsight::addon
