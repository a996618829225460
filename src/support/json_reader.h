// A small JSON reader into a tree of values, for documents this engine wrote itself and reads
// back (a django analysis saved with the surface index). Strict RFC 8259 syntax; numbers are
// kept as unsigned or signed 64-bit integers or doubles; depth is capped so hostile input
// cannot exhaust the stack.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/failure.h"

namespace ormsight {

class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool asBool(bool fallback = false) const { return kind_ == Kind::Bool ? bool_ : fallback; }
  // Numbers outside the range, and values that are not numbers, read as the fallback.
  uint32_t asUint32(uint32_t fallback = 0) const;
  std::string_view asString(std::string_view fallback = {}) const {
    return kind_ == Kind::String ? std::string_view(string_) : fallback;
  }
  // Array elements; empty for anything else.
  const std::vector<JsonValue>& items() const;
  // The member `key` of an object (the last one when repeated); a null value when absent.
  const JsonValue& operator[](std::string_view key) const;
  // The element at `i` of an array; a null value when out of range.
  const JsonValue& at(size_t i) const;

 private:
  friend class JsonParser;
  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string string_;
  std::vector<JsonValue> items_;                            // array elements, or object values
  std::vector<std::string> keys_;                           // object keys, parallel to items_
};

// Parses a whole document (white space around it allowed). The failure says what and at which
// byte offset.
Result<JsonValue> parseJson(std::string_view text);

}  // namespace ormsight
