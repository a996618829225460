// Compact JSON writer: no whitespace, keys in the order the caller writes them, strings with
// only the mandatory escapes (quote, backslash, control characters); all other characters,
// including '/', DEL and non-ASCII, are copied as their UTF-8 bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormsight {

class JsonWriter {
 public:
  JsonWriter() { out_.reserve(256); }

  void beginObject() { separate(); out_.push_back('{'); first_.push_back(true); }
  void endObject() { out_.push_back('}'); first_.pop_back(); }
  void beginArray() { separate(); out_.push_back('['); first_.push_back(true); }
  void endArray() { out_.push_back(']'); first_.pop_back(); }

  // Writes `"name":`; the next value call writes the value.
  void key(std::string_view name);

  void string(std::string_view text);
  void number(int64_t n);
  void number(uint64_t n);
  void number(int n) { number(static_cast<int64_t>(n)); }
  void number(unsigned n) { number(static_cast<uint64_t>(n)); }
  void boolean(bool b);
  void null();
  // A string value, or null when absent.
  void optionalString(const std::string* text) { text ? string(*text) : null(); }
  void optionalString(const std::optional<std::string>& text) { text ? string(*text) : null(); }
  // A number, or null when absent.
  void optionalNumber(const std::optional<uint32_t>& n) { n ? number(uint64_t{*n}) : null(); }
  // An array of strings.
  void stringArray(const std::vector<std::string>& items) {
    beginArray();
    for (const std::string& item : items) string(item);
    endArray();
  }
  // Pre-serialised JSON, inserted as one value.
  void raw(std::string_view json);

  std::string& text() { return out_; }
  std::string take() { return std::move(out_); }

  // Appends `text` as a JSON string (with quotes) to `out`.
  static void appendString(std::string& out, std::string_view text);

 private:
  void separate() {
    if (afterKey_) { afterKey_ = false; return; }
    if (!first_.empty()) {
      if (!first_.back()) out_.push_back(',');
      first_.back() = false;
    }
  }

  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

}  // namespace ormsight
