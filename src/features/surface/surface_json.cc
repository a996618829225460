#include "features/surface/surface_json.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "support/unicode_text.h"

namespace ormsight::surface {

namespace {

// True when one of the eight bytes of `w` may be a quote, a backslash, a control character or
// a byte of a multi-byte sequence. Never false for such a byte, sometimes true for none (the
// borrow of a real match can mark a neighbour): a true answer only sends the caller to its
// byte-wise loop.
bool mayHoldSpecialByte(uint64_t w) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighs = 0x8080808080808080ULL;
  const auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const uint64_t quote = zeroByte(w ^ (kOnes * '"'));
  const uint64_t backslash = zeroByte(w ^ (kOnes * '\\'));
  const uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
  return (quote | backslash | control | (w & kHighs)) != 0;
}

// A failure raised inside the reader; carried out as a Failure at the top.
struct ReadError {
  std::string description;
};

class Reader {
 public:
  explicit Reader(std::string_view text, bool instanceOnly) : s_(text), instanceOnly_(instanceOnly) {}

  SurfaceIndex readTop() {
    SurfaceIndex top;
    readObject("a map", [&](std::string key) {
      ModelSurfaces kinds;
      readObject("a map", [&](std::string kind) {
        MemberSurface members;
        if (instanceOnly_ && kind != "instance") {
          // Checked for shape like the rest, but nothing is kept: these surfaces are most of
          // the text, and not copying their keys and strings is most of the reading time.
          skipObject("a map", [&] { readTuple(nullptr); });
        } else {
          readObject("a map", [&](std::string name) {
            SurfaceTuple tuple;
            readTuple(&tuple);
            members[std::move(name)] = std::move(tuple);
          });
        }
        kinds[std::move(kind)] = std::move(members);
      });
      top[std::move(key)] = std::move(kinds);
    });
    skipWhitespace();
    if (i_ < s_.size()) failPeek("trailing characters");
    return top;
  }

 private:
  // ---- positions -----------------------------------------------------------------------

  // "at line L column C" for a position `end` bytes into the text: C counts the characters
  // (not the continuation bytes) between the line start and `end`.
  std::string where(size_t end) const {
    size_t line = 1;
    size_t lineStart = 0;
    for (size_t k = 0; k < end; ++k) {
      if (s_[k] == '\n') {
        ++line;
        lineStart = k + 1;
      }
    }
    size_t column = 0;
    for (size_t k = lineStart; k < end; ++k) {
      if ((static_cast<unsigned char>(s_[k]) & 0xC0) != 0x80) ++column;
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
  }

  // A problem found after consuming everything before i_.
  [[noreturn]] void failAt(const std::string& reason) const { throw ReadError{reason + where(i_)}; }
  // A problem with the character just looked at, which counts as consumed.
  [[noreturn]] void failPeek(const std::string& reason) const {
    throw ReadError{reason + where(std::min(s_.size(), i_ + 1))};
  }

  // ---- lexing ----------------------------------------------------------------------------

  void skipWhitespace() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) ++i_;
  }

  bool atEnd() const { return i_ >= s_.size(); }
  char peek() const { return s_[i_]; }

  void expectIdent(std::string_view rest) {
    for (char c : rest) {
      if (atEnd()) failAt("EOF while parsing a value");
      if (s_[i_++] != c) failAt("expected ident");
    }
  }

  std::string readStringBody() {
    std::string out;
    readStringInto(&out);
    return out;
  }

  // Reads a string whose opening quote has been consumed, appending its value to `out`, or
  // only checking it when `out` is null.
  void readStringInto(std::string* out) {
    // Invalid UTF-8 is reported once the whole string is read.
    bool invalidUtf8 = false;
    for (;;) {
      const size_t run = i_;
      // Eight plain bytes at a time, then byte by byte up to the next special one.
      while (i_ + 8 <= s_.size()) {
        uint64_t w;
        std::memcpy(&w, s_.data() + i_, 8);
        if (mayHoldSpecialByte(w)) break;
        i_ += 8;
      }
      while (i_ < s_.size()) {
        const unsigned char c = static_cast<unsigned char>(s_[i_]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++i_;
      }
      if (out) out->append(s_.data() + run, i_ - run);
      if (atEnd()) failAt("EOF while parsing a string");
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        if (invalidUtf8) failAt("invalid unicode code point");
        return;
      }
      if (c < 0x20) {
        ++i_;
        failAt("control character (\\u0000-\\u001F) found while parsing a string");
      }
      if (c >= 0x80) {
        const size_t n = utf8Length(i_);
        if (n == 0) {
          invalidUtf8 = true;
          ++i_;
          continue;
        }
        if (out) out->append(s_.data() + i_, n);
        i_ += n;
        continue;
      }
      ++i_;  // backslash
      if (atEnd()) failAt("EOF while parsing a string");
      const char e = s_[i_++];
      char plain;
      switch (e) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
          const uint32_t cp = readEscapedCodePoint();
          if (out) appendUtf8(*out, cp);
          continue;
        }
        default: failAt("invalid escape");
      }
      if (out) out->push_back(plain);
    }
  }

  // Length of the valid UTF-8 sequence at k, or 0 when it is not valid.
  size_t utf8Length(size_t k) const {
    const auto b = [&](size_t j) { return static_cast<unsigned char>(s_[j]); };
    const unsigned char c = b(k);
    size_t n = 0;
    uint32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (k + n > s_.size()) return 0;
    for (size_t j = 1; j < n; ++j) {
      if ((b(k + j) & 0xC0) != 0x80) return 0;
      cp = (cp << 6) | (b(k + j) & 0x3F);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
  }

  uint32_t readHex4() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      if (atEnd()) failAt("EOF while parsing a string");
      const char c = s_[i_++];
      uint32_t d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else failAt("invalid escape");
      v = v * 16 + d;
    }
    return v;
  }

  uint32_t readEscapedCodePoint() {
    const uint32_t first = readHex4();
    if (first >= 0xDC00 && first <= 0xDFFF) failAt("lone leading surrogate in hex escape");
    if (first < 0xD800 || first > 0xDBFF) return first;
    if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u') {
      if (atEnd()) failAt("EOF while parsing a string");
      failAt("unexpected end of hex escape");
    }
    i_ += 2;
    const uint32_t second = readHex4();
    if (second < 0xDC00 || second > 0xDFFF) failAt("lone leading surrogate in hex escape");
    return 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00);
  }

  // Reads a number for an "invalid type" message: "integer `5`" or "floating point `1.5`".
  std::string readNumberDescription() {
    const size_t start = i_;
    if (s_[i_] == '-') ++i_;
    if (atEnd()) failAt("EOF while parsing a value");
    if (s_[i_] == '0') {
      ++i_;
    } else if (s_[i_] >= '1' && s_[i_] <= '9') {
      while (!atEnd() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    } else {
      failPeek("invalid number");
    }
    bool isFloat = false;
    if (!atEnd() && s_[i_] == '.') {
      isFloat = true;
      ++i_;
      if (atEnd() || s_[i_] < '0' || s_[i_] > '9') {
        if (atEnd()) failAt("EOF while parsing a value");
        failPeek("invalid number");
      }
      while (!atEnd() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    if (!atEnd() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      isFloat = true;
      ++i_;
      if (!atEnd() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (atEnd()) failAt("EOF while parsing a value");
      if (s_[i_] < '0' || s_[i_] > '9') failPeek("invalid number");
      while (!atEnd() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    }
    const std::string_view text = s_.substr(start, i_ - start);
    if (!isFloat) {
      int64_t v = 0;
      auto r = std::from_chars(text.data(), text.data() + text.size(), v);
      if (r.ec == std::errc()) return "integer `" + std::string(text) + "`";
    }
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec != std::errc()) return "floating point `" + std::string(text) + "`";
    char buf[64];
    auto w = std::to_chars(buf, buf + sizeof buf, d);
    std::string shown(buf, w.ptr);
    if (shown.find_first_of(".eEn") == std::string::npos) shown += ".0";
    return "floating point `" + shown + "`";
  }

  // A value of the wrong kind: consume it (as far as its description needs) and fail.
  [[noreturn]] void failInvalidType(const char* expected) {
    std::string found;
    const char c = peek();
    switch (c) {
      case 'n': ++i_; expectIdent("ull"); found = "null"; break;
      case 't': ++i_; expectIdent("rue"); found = "boolean `true`"; break;
      case 'f': ++i_; expectIdent("alse"); found = "boolean `false`"; break;
      case '"': {
        ++i_;
        std::string s = readStringBody();
        found = "string \"" + s + "\"";
        break;
      }
      case '[': found = "sequence"; break;
      case '{': found = "map"; break;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          found = readNumberDescription();
          break;
        }
        failPeek("expected value");
    }
    failAt("invalid type: " + found + ", expected " + expected);
  }

  // ---- shapes ----------------------------------------------------------------------------

  template <typename OnEntry>
  void readObject(const char* expected, OnEntry&& onEntry) {
    readObjectKeys</*kKeep=*/true>(expected, std::forward<OnEntry>(onEntry));
  }

  // Like readObject, with the same checks and failures, but the keys are not kept and
  // onEntry() takes no argument.
  template <typename OnEntry>
  void skipObject(const char* expected, OnEntry&& onEntry) {
    readObjectKeys</*kKeep=*/false>(expected, std::forward<OnEntry>(onEntry));
  }

  template <bool kKeep, typename OnEntry>
  void readObjectKeys(const char* expected, OnEntry&& onEntry) {
    skipWhitespace();
    if (atEnd()) failPeek("EOF while parsing a value");
    if (peek() != '{') failInvalidType(expected);
    ++i_;
    skipWhitespace();
    if (!atEnd() && peek() == '}') {
      ++i_;
      return;
    }
    for (;;) {
      if (atEnd()) failPeek("EOF while parsing an object");
      if (peek() != '"') failPeek("key must be a string");
      ++i_;
      std::string key;
      readStringInto(kKeep ? &key : nullptr);
      skipWhitespace();
      if (atEnd()) failPeek("EOF while parsing an object");
      if (peek() != ':') failPeek("expected `:`");
      ++i_;
      if constexpr (kKeep) {
        onEntry(std::move(key));
      } else {
        onEntry();
      }
      skipWhitespace();
      if (atEnd()) failPeek("EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        return;
      }
      if (peek() != ',') failPeek("expected `,` or `}`");
      ++i_;
      skipWhitespace();
      if (!atEnd() && peek() == '}') failPeek("trailing comma");
    }
  }

  // Reads an array of strings or nulls into `tuple`, or only checks it when `tuple` is null.
  void readTuple(SurfaceTuple* tuple) {
    skipWhitespace();
    if (atEnd()) failPeek("EOF while parsing a value");
    if (peek() != '[') failInvalidType("a sequence");
    ++i_;
    skipWhitespace();
    if (!atEnd() && peek() == ']') {
      ++i_;
      return;
    }
    for (;;) {
      if (tuple) {
        tuple->push_back(readOptionalString());
      } else {
        skipOptionalString();
      }
      skipWhitespace();
      if (atEnd()) failPeek("EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        return;
      }
      if (peek() != ',') failPeek("expected `,` or `]`");
      ++i_;
      skipWhitespace();
      if (!atEnd() && peek() == ']') failPeek("trailing comma");
    }
  }

  // Reads a string or null.
  std::optional<std::string> readOptionalString() {
    if (!atOptionalString()) return std::nullopt;
    return readStringBody();
  }

  // Checks a string or null.
  void skipOptionalString() {
    if (atOptionalString()) readStringInto(nullptr);
  }

  // Consumes a null (false) or the opening quote of a string (true); fails on anything else.
  bool atOptionalString() {
    skipWhitespace();
    if (atEnd()) failPeek("EOF while parsing a value");
    if (peek() == 'n') {
      ++i_;
      expectIdent("ull");
      return false;
    }
    if (peek() != '"') failInvalidType("a string");
    ++i_;
    return true;
  }

  std::string_view s_;
  size_t i_ = 0;
  bool instanceOnly_ = false;
};

}  // namespace

Result<SurfaceIndex> parseSurfaceIndex(std::string_view json, bool instanceOnly) {
  try {
    Reader reader(json, instanceOnly);
    return reader.readTop();
  } catch (const ReadError& e) {
    return genericFailure(e.description);
  }
}

}  // namespace ormsight::surface
