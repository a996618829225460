// Typed argument reading for exports. An export is a function
//   Result<napi_value> name(napi_env env, A1 a1, A2 a2, ...)
// whose parameter types say how each JavaScript argument is converted; exportCallback<&name>
// is the Node-API callback that reads exactly that many arguments (missing ones read as
// undefined), converts them in order, stops at the first that does not convert, and calls it
// inside guard(). Parameters may be taken by value or by const reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "addon/analysis_options_arg.h"
#include "addon/napi_glue.h"

namespace ormsight::addon {

// How a parameter type is read from its argument.
template <typename T>
struct ArgReader;

template <>
struct ArgReader<std::string> {
  static Result<std::string> read(napi_env env, napi_value v) { return toString(env, v); }
};
template <>
struct ArgReader<std::optional<std::string>> {
  static Result<std::optional<std::string>> read(napi_env env, napi_value v) { return toOptionalString(env, v); }
};
template <>
struct ArgReader<std::optional<bool>> {
  static Result<std::optional<bool>> read(napi_env env, napi_value v) { return toOptionalBool(env, v); }
};
template <>
struct ArgReader<uint32_t> {
  static Result<uint32_t> read(napi_env env, napi_value v) { return toUint32(env, v); }
};
template <>
struct ArgReader<std::vector<std::string>> {
  static Result<std::vector<std::string>> read(napi_env env, napi_value v) { return toStringList(env, v); }
};
template <>
struct ArgReader<std::optional<std::vector<std::string>>> {
  static Result<std::optional<std::vector<std::string>>> read(napi_env env, napi_value v) {
    return toOptionalStringList(env, v);
  }
};
template <>
struct ArgReader<engine::AnalysisOptions> {
  static Result<engine::AnalysisOptions> read(napi_env env, napi_value v) { return toAnalysisOptions(env, v); }
};
template <>
struct ArgReader<BufferArg> {
  static Result<BufferArg> read(napi_env env, napi_value v) { return BufferArg::read(env, v); }
};

// A parameter name fixed at compile time, for Named.
template <size_t N>
struct ArgName {
  char text[N];
  constexpr ArgName(const char (&s)[N]) {  // NOLINT(google-explicit-constructor)
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// An argument read as T whose conversion failure names it: "Argument `line`: <reason>".
template <typename T, ArgName Name>
struct Named {
  T value;
};
template <typename T, ArgName Name>
struct ArgReader<Named<T, Name>> {
  static Result<Named<T, Name>> read(napi_env env, napi_value v) {
    auto value = ArgReader<T>::read(env, v);
    if (!value) {
      Failure f = value.failure();
      f.message = std::string("Argument `") + Name.text + "`: " + f.message;
      return f;
    }
    return Named<T, Name>{std::move(*value)};
  }
};

// A whole number from 0 to 2^32 - 1, such as a position. Unlike uint32_t (which Node-API
// wraps or truncates: -1 reads as 4294967295, 2.5 as 2), a negative, fractional, non-finite
// or larger number is refused.
struct WholeNumber {
  uint32_t value;
};
template <>
struct ArgReader<WholeNumber> {
  static Result<WholeNumber> read(napi_env env, napi_value v) {
    napi_valuetype t = napi_undefined;
    double d = 0;
    if (napi_typeof(env, v, &t) != napi_ok || t != napi_number || napi_get_value_double(env, v, &d) != napi_ok) {
      return napiFailure(napi_number_expected, "expected a number");  // the code uint32_t's reader gives
    }
    if (!(d >= 0 && d <= 4294967295.0) || d != static_cast<double>(static_cast<uint32_t>(d))) {
      return Failure{Status::InvalidArg, "expected a whole number from 0 to 4294967295"};
    }
    return WholeNumber{static_cast<uint32_t>(d)};
  }
};

namespace detail {

template <typename F>
struct ExportSignature;
template <typename... Args>
struct ExportSignature<Result<napi_value> (*)(napi_env, Args...)> {
  using Params = std::tuple<std::decay_t<Args>...>;
  static constexpr size_t kCount = sizeof...(Args);
};

// Reads argument I onwards and calls fn with the values read so far (`done`) and the rest.
template <size_t I, typename Params, typename Fn, typename... Done>
Result<napi_value> readAndCall(napi_env env, const CallArgs& args, Fn fn, Done&&... done) {
  if constexpr (I == std::tuple_size_v<Params>) {
    return fn(env, std::forward<Done>(done)...);
  } else {
    using T = std::tuple_element_t<I, Params>;
    auto value = ArgReader<T>::read(env, args[I]);
    if (!value) return value.failure();
    return readAndCall<I + 1, Params>(env, args, fn, std::forward<Done>(done)..., std::move(*value));
  }
}

}  // namespace detail

template <auto Fn>
napi_value exportCallback(napi_env env, napi_callback_info info) {
  using Signature = detail::ExportSignature<decltype(Fn)>;
  return guard(env, [&]() -> Result<napi_value> {
    auto args = CallArgs::read(env, info, Signature::kCount);
    if (!args) return args.failure();
    return detail::readAndCall<0, typename Signature::Params>(env, *args, Fn);
  });
}

}  // namespace ormsight::addon
