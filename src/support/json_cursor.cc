/*
 * Reads JSON strictly forward: each reader skips leading white space, checks the bytes at pos_ and
 * steps past what it accepts, so the caller's order of calls has to mirror the document. The first
 * failure stays in error_, and from then on the readers return empty, 0 or false, results that
 * mean something only while ok() holds. Brackets all pass through expect(), whose depth count also
 * bounds the recursion of skip().
 */
#include "support/json_cursor.h"

#include "support/unicode_text.h"

namespace ormsight {

namespace {

constexpr int kMaxDepth = 256;

}  // namespace

// Keeps the first failure and its position, since later ones would only be consequences of it. The
// message must not be empty, because ok() tests error_ for emptiness.
void JsonCursor::fail(const char* what) {
  if (!error_.empty()) return;
  error_ = what;
  errorAt_ = pos_;
}

void JsonCursor::space() {
  while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t')) ++pos_;
}

bool JsonCursor::expect(char c) {
  if (!ok()) return false;
  space();
  if (pos_ >= s_.size() || s_[pos_] != c) {
    static const char* const messages[] = {"expected '['", "expected ']'", "expected '{'", "expected '}'", "expected ':'",
                                           "expected ','"};
    // Whatever is not one of the five characters tested here gets the comma message.
    const char* m = c == '[' ? messages[0] : c == ']' ? messages[1] : c == '{' ? messages[2] : c == '}' ? messages[3]
                  : c == ':' ? messages[4] : messages[5];
    fail(m);
    return false;
  }
  ++pos_;
  if (c == '[' || c == '{') {
    // 256 open brackets are accepted and the 257th fails, whether the caller or skip() opened
    // them.
    if (++depth_ > kMaxDepth) {
      fail("nesting too deep");
      return false;
    }
  } else if (c == ']' || c == '}') {
    --depth_;
  }
  return true;
}

bool JsonCursor::next(char close, bool& first) {
  if (!ok()) return false;
  space();
  // The closing bracket is left in place for endArray() or endObject(). A trailing comma as in
  // "[1,]" is not caught here: next() returns true after the comma and the element's reader then
  // fails on the bracket.
  if (pos_ < s_.size() && s_[pos_] == close) return false;
  if (!first && !expect(',')) return false;
  first = false;
  return true;
}

std::string_view JsonCursor::string() {
  if (!ok()) return {};
  space();
  if (pos_ >= s_.size() || s_[pos_] != '"') {
    fail("expected a string");
    return {};
  }
  const size_t start = ++pos_;
  while (pos_ < s_.size() && s_[pos_] != '"' && s_[pos_] != '\\' && static_cast<unsigned char>(s_[pos_]) >= 0x20) ++pos_;
  // Without escapes the result is a view into the text. The length uses pos_ before its increment,
  // which then steps over the closing quote.
  if (pos_ < s_.size() && s_[pos_] == '"') return s_.substr(start, pos_++ - start);
  // Escapes: decoded into the scratch buffer.
  scratch_.assign(s_.substr(start, pos_ - start));
  while (true) {
    if (pos_ >= s_.size()) {
      fail("unterminated string");
      return {};
    }
    const char c = s_[pos_++];
    if (c == '"') return scratch_;
    if (static_cast<unsigned char>(c) < 0x20) {
      fail("control character in string");
      return {};
    }
    if (c != '\\') {
      scratch_.push_back(c);
      continue;
    }
    if (pos_ >= s_.size()) {
      fail("unterminated string");
      return {};
    }
    const char e = s_[pos_++];
    switch (e) {
      case '"': case '\\': case '/': scratch_.push_back(e); break;
      case 'b': scratch_.push_back('\b'); break;
      case 'f': scratch_.push_back('\f'); break;
      case 'n': scratch_.push_back('\n'); break;
      case 'r': scratch_.push_back('\r'); break;
      case 't': scratch_.push_back('\t'); break;
      case 'u': {
        auto hex4 = [&](uint32_t& cp) {
          // Checked once for all four digits, so the loop stays in bounds. A bad digit still
          // leaves pos_ advanced, which is why the surrogate code below saves it.
          if (pos_ + 4 > s_.size()) return false;
          cp = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = s_[pos_++];
            cp <<= 4;
            if (h >= '0' && h <= '9') cp |= static_cast<uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') cp |= static_cast<uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') cp |= static_cast<uint32_t>(h - 'A' + 10);
            else return false;
          }
          return true;
        };
        uint32_t cp = 0;
        if (!hex4(cp)) {
          fail("invalid \\u escape");
          return {};
        }
        // A high surrogate joins the low one escaped right after it: D83D and DE00 give 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600.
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
        appendUtf8(scratch_, static_cast<char32_t>(cp));
        break;
      }
      default: fail("invalid escape"); return {};
    }
  }
}

// A key with escapes lives in scratch_, so it must be compared or copied before the member's value
// is read, which may overwrite it.
std::string_view JsonCursor::key() {
  std::string_view k = string();
  expect(':');
  return k;
}

std::string_view JsonCursor::optionalString(bool* present) {
  if (!ok()) return {};
  space();
  if (s_.substr(pos_, 4) == "null") {
    pos_ += 4;
    // *present is written only when the cursor had not failed before the call.
    if (present) *present = false;
    return {};
  }
  if (present) *present = true;
  return string();
}

uint32_t JsonCursor::uint32() {
  if (!ok()) return 0;
  space();
  uint64_t n = 0;
  const size_t start = pos_;
  while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && n <= UINT32_MAX) n = n * 10 + static_cast<uint64_t>(s_[pos_++] - '0');
  // The loop stops once n exceeds the 32-bit maximum, so n stays below 42949672960 and cannot
  // overflow 64 bits. A fraction or exponent is refused here, as "1.5" would otherwise read as 1
  // and leave ".5" behind.
  if (pos_ == start || n > UINT32_MAX || (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E'))) {
    fail("expected an unsigned 32-bit integer");
    return 0;
  }
  return static_cast<uint32_t>(n);
}

bool JsonCursor::boolean() {
  if (!ok()) return false;
  space();
  if (s_.substr(pos_, 4) == "true") {
    pos_ += 4;
    return true;
  }
  if (s_.substr(pos_, 5) == "false") {
    pos_ += 5;
    return false;
  }
  fail("expected true or false");
  return false;
}

// Strings are skipped through string(), so a view into scratch_ obtained earlier may not survive
// this call. After a failure next() returns false, which ends the loops at every level.
void JsonCursor::skip() {
  if (!ok()) return;
  space();
  if (pos_ >= s_.size()) {
    fail("unexpected end");
    return;
  }
  const char c = s_[pos_];
  if (c == '"') {
    string();
  } else if (c == '[') {
    beginArray();
    for (bool first = true; next(']', first);) skip();
    endArray();
  } else if (c == '{') {
    beginObject();
    for (bool first = true; next('}', first);) {
      key();
      skip();
    }
    endObject();
  } else if (s_.substr(pos_, 4) == "null" || s_.substr(pos_, 4) == "true") {
    pos_ += 4;
  } else if (s_.substr(pos_, 5) == "false") {
    pos_ += 5;
  } else {
    // A number: its characters.
    const size_t start = pos_;
    while (pos_ < s_.size() && (std::string_view("+-.eE0123456789").find(s_[pos_]) != std::string_view::npos)) ++pos_;
    if (pos_ == start) fail("invalid value");
  }
}

// Does not consult ok(): a read that failed because the text ran out also leaves this true, so
// callers need both checks.
bool JsonCursor::atEnd() {
  space();
  return pos_ == s_.size();
}

}  // namespace ormsight
