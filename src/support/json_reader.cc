/*
 * Parses a complete JSON text into a tree of JsonValue by recursive descent and answers lookups on
 * that tree. parseJson() runs one JsonParser: value() picks a method by the first byte, and
 * array() and object() call value() again for their children. They share pos_ and error_; a false
 * return means error_ is set, and it travels up to document(), which makes it a Failure with the
 * byte position. Lookups that find nothing return shared empty objects instead of failing, so they
 * can be chained.
 */
#include "support/json_reader.h"

#include <cmath>
#include <cstdlib>

namespace ormsight {

namespace {

// Built on the first call and kept until the program ends, so a reference returned for a missing
// entry does not dangle.
const JsonValue& nullValue() {
  static const JsonValue value;
  return value;
}

const std::vector<JsonValue>& noItems() {
  static const std::vector<JsonValue> items;
  return items;
}

// The outermost value has depth 0, so values down to depth 256 are accepted.
constexpr int kMaxDepth = 256;

}  // namespace

uint32_t JsonValue::asUint32(uint32_t fallback) const {
  // Written as !(number_ >= 0) so that NaN is refused too. The range must be checked before the
  // cast, which is undefined for a double that does not fit. 3.0 gives 3, while -1, 2.5 and
  // 4294967296 give the fallback.
  if (kind_ != Kind::Number || !(number_ >= 0) || number_ > 4294967295.0 || number_ != std::floor(number_)) {
    return fallback;
  }
  return static_cast<uint32_t>(number_);
}

// items_ also holds the member values of an object, so the kind is tested first: an object answers
// here as if it had no elements.
const std::vector<JsonValue>& JsonValue::items() const { return kind_ == Kind::Array ? items_ : noItems(); }

const JsonValue& JsonValue::operator[](std::string_view key) const {
  if (kind_ != Kind::Object) return nullValue();
  // keys_[i] names items_[i]. The search runs from the end, so the last of several equal keys
  // wins: {"a":1,"a":2} gives 2 for "a". Testing i before decrementing it lets the unsigned index
  // reach 0 without wrapping.
  for (size_t i = keys_.size(); i-- > 0;) {
    if (keys_[i] == key) return items_[i];
  }
  return nullValue();
}

const JsonValue& JsonValue::at(size_t i) const {
  return kind_ == Kind::Array && i < items_.size() ? items_[i] : nullValue();
}

// Writes the private members of JsonValue directly and must keep kind_ in step with the member it
// fills. An instance parses one document, as pos_ is not reset.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  Result<JsonValue> document() {
    JsonValue v;
    skipSpace();
    if (!value(v, 0)) return fail();
    skipSpace();
    // One value must span the whole text, so "1 2" is refused.
    if (pos_ != s_.size()) {
      error_ = "unexpected text after the document";
      return fail();
    }
    return v;
  }

 private:
  // Reports pos_ as it stands: string() has already stepped over a control character when it
  // fails, so the position is then one past it.
  Failure fail() const { return genericFailure(error_ + " at byte " + std::to_string(pos_)); }

  void skipSpace() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  bool literal(std::string_view word) {
    // Compares only the word's own length: "nullx" passes here, and the "x" is refused by the
    // caller that looks for a separator or the end.
    if (s_.substr(pos_, word.size()) != word) {
      error_ = "invalid literal";
      return false;
    }
    pos_ += word.size();
    return true;
  }

  // Expects white space to be skipped already. On failure v may be partly filled, which does no
  // harm because document() then drops the whole tree.
  bool value(JsonValue& v, int depth) {
    if (depth > kMaxDepth) {
      error_ = "nesting too deep";
      return false;
    }
    if (pos_ >= s_.size()) {
      error_ = "unexpected end";
      return false;
    }
    switch (s_[pos_]) {
      case 'n': v.kind_ = JsonValue::Kind::Null; return literal("null");
      case 't': v.kind_ = JsonValue::Kind::Bool; v.bool_ = true; return literal("true");
      case 'f': v.kind_ = JsonValue::Kind::Bool; v.bool_ = false; return literal("false");
      case '"': v.kind_ = JsonValue::Kind::String; return string(v.string_);
      case '[': return array(v, depth);
      case '{': return object(v, depth);
      // Any other byte lands here, so a stray character is reported by number() as "invalid
      // value".
      default: return number(v);
    }
  }

  bool number(JsonValue& v) {
    const size_t start = pos_;
    if (pos_ < s_.size() && s_[pos_] == '-') ++pos_;
    // Returns the count so that a missing digit run is refused, as in "-", "1." or "1e".
    auto digits = [&] {
      size_t n = 0;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_, ++n;
      return n;
    };
    if (digits() == 0) {
      error_ = "invalid value";
      return false;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (digits() == 0) {
        error_ = "invalid number";
        return false;
      }
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (digits() == 0) {
        error_ = "invalid number";
        return false;
      }
    }
    v.kind_ = JsonValue::Kind::Number;
    // The syntax is checked above because strtod alone would also take forms such as "inf" or
    // "0x10". It needs a terminated string, which a view does not provide, hence the copy.
    v.number_ = std::strtod(std::string(s_.substr(start, pos_ - start)).c_str(), nullptr);
    return true;
  }

  static void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then two groups of 6.
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool hex4(uint32_t& cp) {
    if (pos_ + 4 > s_.size()) return false;
    cp = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      cp <<= 4;
      if (c >= '0' && c <= '9') cp |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') cp |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') cp |= static_cast<uint32_t>(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  // Appends to out, so callers pass a string that is still empty.
  bool string(std::string& out) {
    ++pos_;  // the opening quote
    while (true) {
      if (pos_ >= s_.size()) {
        error_ = "unterminated string";
        return false;
      }
      const char c = s_[pos_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        error_ = "control character in string";
        return false;
      }
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) {
        error_ = "unterminated string";
        return false;
      }
      const char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) {
            error_ = "invalid \\u escape";
            return false;
          }
          // D834 followed by DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E. If the second
          // escape is not a low surrogate, pos_ goes back so that it is decoded separately.
          if (cp >= 0xD800 && cp < 0xDC00 && s_.substr(pos_, 2) == "\\u") {
            const size_t back = pos_;
            pos_ += 2;
            uint32_t low = 0;
            if (hex4(low) && low >= 0xDC00 && low < 0xE000) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = back;
            }
          }
          if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
          appendUtf8(out, cp);
          break;
        }
        default: error_ = "invalid escape"; return false;
      }
    }
  }

  bool array(JsonValue& v, int depth) {
    v.kind_ = JsonValue::Kind::Array;
    ++pos_;
    skipSpace();
    // The empty array is handled before the loop, so after a comma an element is required and
    // "[1,]" fails.
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    while (true) {
      v.items_.emplace_back();
      skipSpace();
      // The child is parsed in place. The reference stays valid because the recursion grows only
      // the child's own lists, not v.items_.
      if (!value(v.items_.back(), depth + 1)) return false;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      error_ = "expected ',' or ']'";
      return false;
    }
  }

  bool object(JsonValue& v, int depth) {
    v.kind_ = JsonValue::Kind::Object;
    ++pos_;
    skipSpace();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    while (true) {
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != '"') {
        error_ = "expected a key";
        return false;
      }
      // Each key is followed by exactly one item, which keeps the two lists parallel for
      // operator[]. Duplicate keys are all stored.
      v.keys_.emplace_back();
      if (!string(v.keys_.back())) return false;
      skipSpace();
      if (pos_ >= s_.size() || s_[pos_] != ':') {
        error_ = "expected ':'";
        return false;
      }
      ++pos_;
      skipSpace();
      v.items_.emplace_back();
      if (!value(v.items_.back(), depth + 1)) return false;
      skipSpace();
      if (pos_ < s_.size() && s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < s_.size() && s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      error_ = "expected ',' or '}'";
      return false;
    }
  }

  std::string_view s_;
  size_t pos_ = 0;
  std::string error_;
};

// Strings are copied into the tree, so the text needs to live only until this returns.
Result<JsonValue> parseJson(std::string_view text) { return JsonParser(text).document(); }

}  // namespace ormsight
