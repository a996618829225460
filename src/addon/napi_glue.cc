/*
 * Converts between JavaScript values and C++ ones through Node-API: arguments are read into
 * strings, numbers, lists and referenced Buffers, and results are built the other way. Conversions
 * that can fail hand back a Result or Outcome whose Failure carries the napi status and a message,
 * so callers pass it up unchanged. At the boundary a Failure is either thrown by throwFailure or
 * turned by makeReturnedError into an Error object that is returned like any other value.
 * ObjectBuilder collects the first failure of a chain of properties, and answerQuery maps a
 * query's outcome to an Error, null or a JSON document.
 */
#include "addon/napi_glue.h"

#include <cstdlib>
#include <memory>

namespace ormsight::addon {

// ---- failures ------------------------------------------------------------------------------

Failure napiFailure(napi_status status, std::string message) {
  // Status shares its numbering with napi_status, so the cast loses nothing; statusCode and
  // throwFailure rely on the same match.
  return Failure{static_cast<Status>(status), std::move(message)};
}

// Gives the text used as the `code` of an Error. The table's order has to follow the napi_status
// enum, since the number is the index: 1 gives "InvalidArg", 9 gives "GenericFailure".
const char* statusCode(Status status) {
  // Indexed by napi_status.
  static const char* const kCodes[] = {
      "Ok",
      "InvalidArg",
      "ObjectExpected",
      "StringExpected",
      "NameExpected",
      "FunctionExpected",
      "NumberExpected",
      "BooleanExpected",
      "ArrayExpected",
      "GenericFailure",
      "PendingException",
      "Cancelled",
      "EscapeCalledTwice",
      "HandleScopeMismatch",
      "CallbackScopeMismatch",
      "QueueFull",
      "Closing",
      "BigintExpected",
      "DateExpected",
      "ArrayBufferExpected",
      "DetachableArraybufferExpected",
      "WouldDeadlock",
      "NoExternalBuffersAllowed",
  };
  constexpr int kCount = static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]));
  const int n = static_cast<int>(status);
  // The table has 23 entries, so 22 is the last valid index; 23 and above, or a negative value,
  // give "Unknown" instead of reading outside it.
  return n >= 0 && n < kCount ? kCodes[n] : "Unknown";
}

// Leaves one exception pending for JavaScript to see when the callback returns. An exception that
// is already pending takes precedence over `failure`.
void throwFailure(napi_env env, const Failure& failure) {
  // This status means that JavaScript code has thrown already; its exception is left as it is.
  if (static_cast<napi_status>(failure.status) == napi_pending_exception) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value exception = nullptr;
    // An exception can also be pending while the failure carries another status. Fetching it
    // clears it, so it has to be thrown again.
    if (napi_get_and_clear_last_exception(env, &exception) == napi_ok) napi_throw(env, exception);
    return;
  }
  auto error = makeReturnedError(env, failure);
  if (error) {
    napi_throw(env, *error);
  } else {
    // Fallback for when the Error object could not be built: this call needs only C strings and
    // creates the error itself.
    napi_throw_error(env, statusCode(failure.status), failure.message.c_str());
  }
}

// ---- arguments -----------------------------------------------------------------------------

Result<CallArgs> CallArgs::read(napi_env env, napi_callback_info info, size_t count) {
  // Reads exactly `count` slots whatever the caller passed. With a count of 3 and one argument
  // given, Node-API fills the other two with undefined, which the optional converters read as
  // absent; surplus arguments are dropped.
  CallArgs args;
  args.env_ = env;
  args.values_.assign(count, nullptr);
  size_t argc = count;
  // `argc` goes in as the capacity of the array and comes out as the number of arguments actually
  // passed, which is not used. With a count of 0 there is no storage, so null is passed.
  napi_status st = napi_get_cb_info(env, info, &argc, count ? args.values_.data() : nullptr, nullptr, nullptr);
  if (st != napi_ok) return napiFailure(st, "Failed to initialize napi function call.");
  return args;
}

namespace {

const char* typeName(napi_valuetype t) {
  switch (t) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

// Used for the text of error messages, so any failure simply gives an empty string instead of a
// second error.
std::string readUtf8(napi_env env, napi_value value) {
  size_t len = 0;
  if (napi_get_value_string_utf8(env, value, nullptr, 0, &len) != napi_ok) return {};
  std::string out(len, '\0');
  // The first call gave the length without the terminator, and this one writes it too. For "abc"
  // the length is 3 and the capacity passed is 4; the fourth byte lands on the string's own
  // terminating zero.
  if (napi_get_value_string_utf8(env, value, out.data(), len + 1, &len) != napi_ok) return {};
  out.resize(len);
  return out;
}

// Most Node-API calls refuse to run while an exception is pending, so it is fetched and discarded
// before work goes on.
void clearPending(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

}  // namespace

// Describes a rejected value for an error message: the type, then its text where one can be had.
// The number 42 gives "number 42", an object with a set to 1 gives "object" and its JSON, and
// undefined gives just "undefined".
std::string describe(napi_env env, napi_value value) {
  napi_valuetype t = napi_undefined;
  if (napi_typeof(env, value, &t) != napi_ok) return "a value";
  std::string out = typeName(t);
  napi_value text = nullptr;
  if (t == napi_object) {
    napi_value global, json, stringify;
    // The steps are joined so that a failed lookup skips the call and leaves `text` null.
    // JSON.stringify may run the object's own toJSON, so it can throw.
    if (napi_get_global(env, &global) == napi_ok &&
        napi_get_named_property(env, global, "JSON", &json) == napi_ok &&
        napi_get_named_property(env, json, "stringify", &stringify) == napi_ok &&
        napi_call_function(env, json, stringify, 1, &value, &text) != napi_ok) {
      text = nullptr;
    }
    clearPending(env);  // a cyclic object must not turn into a different exception
  } else if (t == napi_function) {
    // Reading `name` can run a getter, so an exception is cleared here as well.
    if (napi_get_named_property(env, value, "name", &text) != napi_ok) text = nullptr;
    clearPending(env);
  } else if (t == napi_boolean || t == napi_number) {
    if (napi_coerce_to_string(env, value, &text) != napi_ok) text = nullptr;
  }
  napi_valuetype tt = napi_undefined;
  // JSON.stringify can return undefined, and a function's `name` can be any value, so the type is
  // checked before the text is read.
  if (text && napi_typeof(env, text, &tt) == napi_ok && tt == napi_string) {
    out += ' ';
    out += readUtf8(env, text);
  }
  return out;
}

// Does not coerce: the number 5 fails with a message containing "number 5". The length is asked
// for first and the bytes are read second, so zero characters inside the string survive.
Result<std::string> toString(napi_env env, napi_value value) {
  size_t len = 0;
  napi_status st = napi_get_value_string_utf8(env, value, nullptr, 0, &len);
  if (st != napi_ok) {
    return napiFailure(st, "Failed to convert napi value " + describe(env, value) + " into a string: expected a string");
  }
  std::string out(len, '\0');
  st = napi_get_value_string_utf8(env, value, out.data(), len + 1, &len);
  if (st != napi_ok) return napiFailure(st, "Failed to read napi string value");
  out.resize(len);
  return out;
}

namespace {

// True when the optional argument is absent (undefined or null).
Result<bool> isAbsent(napi_env env, napi_value value) {
  // Only undefined and null count as absent; false, 0 and an empty string are values.
  napi_valuetype t = napi_undefined;
  napi_status st = napi_typeof(env, value, &t);
  if (st != napi_ok) return napiFailure(st, "Failed to convert napi value into an optional value");
  return t == napi_undefined || t == napi_null;
}

}  // namespace

// The outer Result tells success from failure, the inner optional tells given from absent. An
// empty string is a given value.
Result<std::optional<std::string>> toOptionalString(napi_env env, napi_value value) {
  auto absent = isAbsent(env, value);
  if (!absent) return absent.failure();
  if (*absent) return std::optional<std::string>();
  auto s = toString(env, value);
  if (!s) return s.failure();
  return std::optional<std::string>(std::move(*s));
}

Result<std::optional<bool>> toOptionalBool(napi_env env, napi_value value) {
  auto absent = isAbsent(env, value);
  if (!absent) return absent.failure();
  if (*absent) return std::optional<bool>();
  bool b = false;
  // Accepts real booleans only; truthy values such as 1 or "yes" are failures.
  napi_status st = napi_get_value_bool(env, value, &b);
  if (st != napi_ok) {
    return napiFailure(st, "Failed to convert napi value " + describe(env, value) + " into a boolean: expected a boolean");
  }
  return std::optional<bool>(b);
}

Result<uint32_t> toUint32(napi_env env, napi_value value) {
  uint32_t n = 0;
  napi_status st = napi_get_value_uint32(env, value, &n);
  if (st != napi_ok) {
    napi_valuetype t = napi_undefined;
    napi_typeof(env, value, &t);
    // The message names the type alone. `t` starts as undefined, so it is defined even if
    // napi_typeof fails.
    return napiFailure(st, std::string("Failed to convert napi value of type ") + typeName(t) +
                               " into an unsigned 32-bit integer: expected a number");
  }
  return n;
}

// Gives the whole list or a failure, never part of a list. A hole in the array reads as undefined,
// which toString rejects.
Result<std::vector<std::string>> toStringList(napi_env env, napi_value value) {
  bool isArray = false;
  napi_status st = napi_is_array(env, value, &isArray);
  if (st != napi_ok) return napiFailure(st, "Failed to check given napi value is array");
  if (!isArray) return Failure{Status::InvalidArg, "Given napi value is not an array"};
  uint32_t length = 0;
  st = napi_get_array_length(env, value, &length);
  if (st != napi_ok) return napiFailure(st, "Failed to get Array length");
  std::vector<std::string> out;
  out.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    napi_value element = nullptr;
    st = napi_get_element(env, value, i, &element);
    if (st != napi_ok) return napiFailure(st, "Failed to get element with index `" + std::to_string(i) + "`");
    auto s = toString(env, element);
    if (!s) return s.failure();
    out.push_back(std::move(*s));
  }
  return out;
}

// An absent list and an empty one stay distinct: null gives an empty optional, an empty array
// gives an optional holding an empty vector.
Result<std::optional<std::vector<std::string>>> toOptionalStringList(napi_env env, napi_value value) {
  auto absent = isAbsent(env, value);
  if (!absent) return absent.failure();
  if (*absent) return std::optional<std::vector<std::string>>();
  auto list = toStringList(env, value);
  if (!list) return list.failure();
  return std::optional<std::vector<std::string>>(std::move(*list));
}

// Keeps a pointer into the Buffer's memory instead of copying it. The strong reference keeps the
// Buffer alive, so the bytes must not be used after this object is gone.
Result<BufferArg> BufferArg::read(napi_env env, napi_value value) {
  BufferArg arg;
  arg.env_ = env;
  napi_status st = napi_create_reference(env, value, 1, &arg.ref_);
  if (st != napi_ok) {
    // A null reference tells the destructor that there is nothing to delete.
    arg.ref_ = nullptr;
    return napiFailure(st, "Failed to create reference from Buffer");
  }
  void* data = nullptr;
  size_t length = 0;
  st = napi_get_buffer_info(env, value, &data, &length);
  // The reference exists by now, and the destructor of `arg` gives it back on this early return.
  if (st != napi_ok) return napiFailure(st, "Failed to get Buffer pointer and length");
  arg.data_ = static_cast<const char*>(data);
  arg.length_ = length;
  return arg;
}

BufferArg::BufferArg(BufferArg&& other) noexcept
    : env_(other.env_), ref_(other.ref_), data_(other.data_), length_(other.length_) {
  // Clearing the source leaves one owner. Without this, both destructors would delete the same
  // reference.
  other.ref_ = nullptr;
}

BufferArg::~BufferArg() {
  if (ref_) napi_delete_reference(env_, ref_);
}

// ---- results -------------------------------------------------------------------------------

Result<napi_value> makeString(napi_env env, std::string_view text) {
  // The length is passed along, so the text needs no terminator and may contain zero characters.
  napi_value v = nullptr;
  napi_status st = napi_create_string_utf8(env, text.data(), text.size(), &v);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi string");
  return v;
}

Result<napi_value> makeUint32(napi_env env, uint32_t n) {
  napi_value v = nullptr;
  napi_status st = napi_create_uint32(env, n, &v);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi number");
  return v;
}

Result<napi_value> makeBool(napi_env env, bool b) {
  napi_value v = nullptr;
  napi_status st = napi_get_boolean(env, b, &v);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi boolean");
  return v;
}

Result<napi_value> makeUndefined(napi_env env) {
  napi_value v = nullptr;
  napi_status st = napi_get_undefined(env, &v);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi undefined value");
  return v;
}

Result<napi_value> makeNull(napi_env env) {
  napi_value v = nullptr;
  napi_status st = napi_get_null(env, &v);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi null value");
  return v;
}

// Takes over `data`: the caller must not free it, whether this succeeds or fails. Either the
// Buffer's finalizer calls `release` with `hint` later, or it is called here before returning.
Result<napi_value> makeExternalBuffer(napi_env env, const char* data, size_t length, void (*release)(void*),
                                      void* hint) {
  napi_value v = nullptr;
  napi_status st = napi_ok;
  if (length > 0) {
    // Node.js hands the finalizer one pointer: the release function and its argument travel
    // together in a small record.
    struct Finalizer {
      void (*release)(void*);
      void* hint;
    };
    // Held by a unique_ptr until the Buffer exists, so a failed creation frees the record on
    // leaving the block.
    auto fin = std::make_unique<Finalizer>(Finalizer{release, hint});
    st = napi_create_external_buffer(
        env, length, const_cast<char*>(data),
        [](napi_env, void*, void* record) {
          std::unique_ptr<Finalizer> f(static_cast<Finalizer*>(record));
          f->release(f->hint);
        },
        fin.get(), &v);
    if (st == napi_ok) {
      fin.release();  // the Buffer's finalizer owns it now
      return v;
    }
  }
  // No external Buffer: an empty one, or a copy where external buffers are refused; either
  // way the memory is no longer needed.
  if (length == 0) {
    void* unused = nullptr;
    st = napi_create_buffer(env, 0, &unused, &v);
  } else if (st == napi_no_external_buffers_allowed) {
    void* copied = nullptr;
    // Some runtimes refuse external memory, and the status for that is the one failure answered
    // with a copy. Any other keeps its status and is returned below.
    st = napi_create_buffer_copy(env, length, data, &copied, &v);
  }
  // Has to come after the copy above, which still reads `data`.
  release(hint);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi buffer");
  return v;
}

// Builds an Error without throwing it, so it can be returned, thrown or used to reject a promise.
// Each step runs only if the one before it succeeded, and `st` keeps the first failure.
Result<napi_value> makeReturnedError(napi_env env, const Failure& failure) {
  napi_value code = nullptr;
  napi_value message = nullptr;
  napi_value error = nullptr;
  const char* codeText = statusCode(failure.status);
  napi_status st = napi_create_string_utf8(env, codeText, NAPI_AUTO_LENGTH, &code);
  if (st == napi_ok) st = napi_create_string_utf8(env, failure.message.data(), failure.message.size(), &message);
  if (st == napi_ok) st = napi_create_error(env, code, message, &error);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi error");
  return error;
}

Result<napi_value> makeStringArray(napi_env env, const std::vector<std::string>& items) {
  napi_value array = nullptr;
  napi_status st = napi_create_array_with_length(env, items.size(), &array);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi Array");
  for (uint32_t i = 0; i < items.size(); ++i) {
    auto s = makeString(env, items[i]);
    if (!s) return s.failure();
    auto set = setElement(env, array, i, *s);
    if (!set) return set.failure();
  }
  return array;
}

Outcome setElement(napi_env env, napi_value array, uint32_t index, napi_value value) {
  napi_status st = napi_set_element(env, array, index, value);
  if (st != napi_ok) return napiFailure(st, "Failed to set element with index `" + std::to_string(index) + "`");
  return Unit{};
}

Result<ObjectBuilder> ObjectBuilder::create(napi_env env) {
  ObjectBuilder b;
  b.env_ = env;
  napi_status st = napi_create_object(env, &b.object_);
  if (st != napi_ok) return napiFailure(st, "Failed to create napi object");
  return b;
}

// Once a property has failed, later calls do nothing, so the first failure is the one reported.
// The `make` calls in a chain still run, because they are arguments.
ObjectBuilder& ObjectBuilder::set(const char* name, Result<napi_value> value) {
  if (failure_) return *this;
  if (!value) {
    failure_ = value.failure();
    return *this;
  }
  napi_status st = napi_set_named_property(env_, object_, name, *value);
  if (st != napi_ok) failure_ = napiFailure(st, std::string("Failed to set property with field `") + name + "`");
  return *this;
}

Result<napi_value> ObjectBuilder::finish() {
  // Returns the failure in place of the object, so a partly filled object never leaves the
  // builder.
  if (failure_) return *failure_;
  return object_;
}

// ---- wrappers ------------------------------------------------------------------------------

Result<napi_value> answerQuery(napi_env env, Result<std::optional<std::string>> answer) {
  // Three outcomes are told apart: a failure becomes a returned Error object, an empty optional
  // becomes null, and text becomes the document.
  if (!answer) return makeReturnedError(env, answer.failure());
  if (!answer->has_value()) return makeNull(env);
  // The first dereference opens the Result and the second the optional; the text is moved, as it
  // may be large.
  return makeJsonDocument(env, std::move(**answer));
}

}  // namespace ormsight::addon
