#include "python/lexer.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "python/unicode.h"

namespace ormsight::python {
namespace {

constexpr size_t kMaxBrackets = 200;   // CPython's MAXLEVEL
constexpr size_t kMaxIndent = 100;     // CPython's MAXINDENT
constexpr size_t kMaxFStrings = 150;   // CPython's MAXFSTRINGLEVEL
constexpr int kMaxFields = 3;          // a field, a field in its format spec, one more level

struct CharClasses {
  bool idChar[256] = {};
  constexpr CharClasses() {
    for (int c = 'a'; c <= 'z'; ++c) idChar[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) idChar[c] = true;
    for (int c = '0'; c <= '9'; ++c) idChar[c] = true;
    idChar[static_cast<int>('_')] = true;
  }
};
constexpr CharClasses kClasses;

inline bool isAsciiIdStart(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
inline bool isAsciiIdChar(unsigned char c) { return kClasses.idChar[c]; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isHex(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Scans over runs of bytes that need no decision, sixteen at a time where SSE2 is available
// (every x86-64): identifiers and string bodies are most of a module's bytes, and a loop
// that decides byte by byte, and mispredicts where the run ends, was the lexer's largest cost.
// Each returns the first offset at or after `i` (below `n`) whose byte ends the run, or `n`.
#if defined(__SSE2__)
inline uint32_t firstMaskBit(int mask) { return static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask))); }
#endif

// First byte that is not an ASCII identifier character ([A-Za-z0-9_]).
inline uint32_t skipAsciiIdChars(const unsigned char* p, uint32_t i, uint32_t n) {
#if defined(__SSE2__)
  // Signed compares only: shifting a range to start at -128 turns "lo <= c <= hi" into one
  // "less than" test.
  const __m128i letterBias = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  const __m128i digitBias = _mm_set1_epi8(static_cast<char>(0x80 - '0'));
  const __m128i letterLimit = _mm_set1_epi8(static_cast<char>(-128 + 26));
  const __m128i digitLimit = _mm_set1_epi8(static_cast<char>(-128 + 10));
  const __m128i caseBit = _mm_set1_epi8(0x20);
  const __m128i underscore = _mm_set1_epi8('_');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i letter = _mm_cmplt_epi8(_mm_add_epi8(_mm_or_si128(v, caseBit), letterBias), letterLimit);
    const __m128i digit = _mm_cmplt_epi8(_mm_add_epi8(v, digitBias), digitLimit);
    const __m128i id = _mm_or_si128(_mm_or_si128(letter, digit), _mm_cmpeq_epi8(v, underscore));
    const int stop = ~_mm_movemask_epi8(id) & 0xFFFF;
    if (stop != 0) return i + firstMaskBit(stop);
    i += 16;
  }
#endif
  while (i < n && kClasses.idChar[p[i]]) ++i;
  return i;
}

// First byte that is not a space. Lines continued inside brackets are indented (a
// migration's fields sit sixteen spaces deep), and no indentation is measured there: their
// leading spaces are skipped at once after the line break.
inline uint32_t skipSpaces(const unsigned char* p, uint32_t i, uint32_t n) {
#if defined(__SSE2__)
  const __m128i space = _mm_set1_epi8(' ');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int stop = ~_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)) & 0xFFFF;
    if (stop != 0) return i + firstMaskBit(stop);
    i += 16;
  }
#endif
  while (i < n && p[i] == ' ') ++i;
  return i;
}

// First byte of a string body that needs a look: the quote, a backslash, a line break, and
// in bytes literals anything outside ASCII.
inline uint32_t skipPlainStringBytes(const unsigned char* p, uint32_t i, uint32_t n, char quote, bool bytes) {
#if defined(__SSE2__)
  const __m128i q = _mm_set1_epi8(quote);
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const int highMask = bytes ? 0xFFFF : 0;
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, q), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
    const int stop = _mm_movemask_epi8(hit) | (_mm_movemask_epi8(v) & highMask);
    if (stop != 0) return i + firstMaskBit(stop);
    i += 16;
  }
#endif
  while (i < n) {
    const unsigned char c = p[i];
    if (c == static_cast<unsigned char>(quote) || c == '\\' || c == '\n' || c == '\r' || (bytes && c >= 0x80)) break;
    ++i;
  }
  return i;
}

struct Field {
  uint32_t bracketLevel;  // bracket depth just inside the field's '{'
  bool inSpec;
  bool specHadField;      // a nested field was opened in this field's format spec
};

struct FStringMode {
  char quote;
  bool triple;
  bool raw;
  bool tstring;
  uint32_t begin;
  int fieldCount = 0;
  Field fields[kMaxFields];
};

struct Bracket {
  char ch;
  uint32_t offset;
};

class Lexer {
 public:
  Lexer(std::string_view src, std::vector<Token>& out, SyntaxError& err)
      : s_(src), n_(static_cast<uint32_t>(src.size())), out_(out), err_(err) {}

  bool run();

 private:
  char at(uint32_t i) const { return i < n_ ? s_[i] : '\0'; }
  void emit(Tok k, uint32_t b, uint32_t e, uint8_t flags = 0) {
    out_.push_back(Token{k, flags, b, e});
  }
  bool fail(uint32_t offset, std::string message) {
    err_.offset = offset;
    err_.message = std::move(message);
    return false;
  }
  uint32_t lineNumber(uint32_t offset) const {
    uint32_t line = 1;
    for (uint32_t i = 0; i < offset && i < n_; ++i) {
      if (s_[i] == '\n' || (s_[i] == '\r' && at(i + 1) != '\n')) ++line;
    }
    return line;
  }

  bool lineStart(bool* blank);
  bool lineContinuation();
  bool name();
  bool number();
  bool string(uint32_t begin, uint32_t quotePos, uint8_t prefixFlags, bool fstring, bool tstring);
  bool fstringText();
  bool op();
  bool openBracket(char c, uint32_t at);
  bool closeBracket(char c, uint32_t at);
  bool endOfNumber(uint32_t pos, const char* kind);
  bool checkCookieWithBom();
  // Offset of the first "\n" or "\r" at or after `p` (or the end): comments and blank lines.
  uint32_t endOfLine(uint32_t p) const {
    const char* base = s_.data();
    const void* nl = std::memchr(base + p, '\n', n_ - p);
    uint32_t end = nl ? static_cast<uint32_t>(static_cast<const char*>(nl) - base) : n_;
    const void* cr = std::memchr(base + p, '\r', end - p);
    return cr ? static_cast<uint32_t>(static_cast<const char*>(cr) - base) : end;
  }

  std::string_view s_;
  uint32_t n_;
  uint32_t pos_ = 0;
  std::vector<Token>& out_;
  SyntaxError& err_;
  std::vector<uint32_t> indents_{0};
  std::vector<uint32_t> altIndents_{0};
  std::vector<Bracket> brackets_;
  std::vector<FStringMode> modes_;
  bool atLineStart_ = true;
  bool lineHasTokens_ = false;
};

bool Lexer::run() {
  if (s_.find('\0') != std::string_view::npos) {
    return fail(static_cast<uint32_t>(s_.find('\0')), "source code cannot contain null bytes");
  }
  if (n_ >= 3 && s_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    pos_ = 3;
    if (!checkCookieWithBom()) return false;
  }
  for (;;) {
    if (!modes_.empty()) {
      FStringMode& m = modes_.back();
      if (m.fieldCount == 0 || m.fields[m.fieldCount - 1].inSpec) {
        if (!fstringText()) return false;
        continue;
      }
    }
    if (atLineStart_ && brackets_.empty()) {
      bool blank = false;
      if (!lineStart(&blank)) return false;
      if (blank) {
        // Skip the rest of a blank or comment-only line.
        pos_ = endOfLine(pos_);
        if (pos_ >= n_) {
          atLineStart_ = false;
        } else {
          pos_ += (s_[pos_] == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
          continue;
        }
      } else {
        atLineStart_ = false;
      }
    }
    // Whitespace and comments between tokens.
    while (pos_ < n_) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\f') {
        ++pos_;
      } else if (c == '#') {
        pos_ = endOfLine(pos_);
      } else if (c == '\\') {
        if (!lineContinuation()) return false;
      } else {
        break;
      }
    }
    if (pos_ >= n_) {
      if (!modes_.empty()) {
        return fail(modes_.back().begin, modes_.back().triple
                                             ? "unterminated triple-quoted f-string literal"
                                             : "unterminated f-string literal");
      }
      if (!brackets_.empty()) {
        return fail(brackets_.back().offset,
                    std::string("'") + brackets_.back().ch + "' was never closed");
      }
      if (lineHasTokens_) emit(Tok::Newline, n_, n_);
      while (indents_.size() > 1) {
        indents_.pop_back();
        emit(Tok::Dedent, n_, n_);
      }
      emit(Tok::EndMarker, n_, n_);
      return true;
    }
    char c = s_[pos_];
    if (c == '\n' || c == '\r') {
      uint32_t len = (c == '\r' && at(pos_ + 1) == '\n') ? 2 : 1;
      if (brackets_.empty()) {
        if (lineHasTokens_) emit(Tok::Newline, pos_, pos_ + len);
        lineHasTokens_ = false;
        atLineStart_ = true;
        pos_ += len;
      } else {
        pos_ += len;
        pos_ = skipSpaces(reinterpret_cast<const unsigned char*>(s_.data()), pos_, n_);
      }
      continue;
    }
    lineHasTokens_ = true;
    unsigned char uc = static_cast<unsigned char>(c);
    if (isAsciiIdStart(uc) || uc >= 0x80) {
      if (!name()) return false;
    } else if (isDigit(c) || (c == '.' && isDigit(at(pos_ + 1)))) {
      if (!number()) return false;
    } else if (c == '"' || c == '\'') {
      if (!string(pos_, pos_, 0, false, false)) return false;
    } else {
      if (!op()) return false;
    }
  }
}

// A file starting with a UTF-8 byte-order mark may declare no encoding but UTF-8 in its
// coding cookie (first or second line), as CPython requires.
bool Lexer::checkCookieWithBom() {
  uint32_t p = pos_;
  for (int line = 0; line < 2 && p < n_; ++line) {
    uint32_t eol = p;
    while (eol < n_ && s_[eol] != '\n' && s_[eol] != '\r') ++eol;
    std::string_view text = s_.substr(p, eol - p);
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\f')) ++i;
    if (i < text.size() && text[i] != '#') return true;  // code: no cookie after it
    if (i < text.size()) {
      size_t c = text.find("coding", i);
      if (c != std::string_view::npos && c + 6 < text.size() &&
          (text[c + 6] == ':' || text[c + 6] == '=')) {
        size_t b = c + 7;
        while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
        size_t e = b;
        while (e < text.size() && (isAsciiIdChar(static_cast<unsigned char>(text[e])) ||
                                   text[e] == '-' || text[e] == '.')) {
          ++e;
        }
        if (e > b) {
          std::string name(text.substr(b, e - b));
          std::string norm;
          for (size_t k = 0; k < name.size() && k < 12; ++k) {
            char ch = name[k];
            norm.push_back(ch == '_' ? '-' : static_cast<char>(std::tolower(ch)));
          }
          if (norm == "utf-8" || norm.rfind("utf-8-", 0) == 0) return true;
          return fail(p, "encoding problem: " + name + " with BOM");
        }
      }
    }
    p = eol + ((eol < n_ && s_[eol] == '\r' && at(eol + 1) == '\n') ? 2 : 1);
  }
  return true;
}

// At a backslash between tokens: consumes it with the line break it must be followed by, and
// fails as CPython does on anything else or at the end of the input.
bool Lexer::lineContinuation() {
  const char d = at(pos_ + 1);
  if (d == '\n') {
    pos_ += 2;
  } else if (d == '\r') {
    pos_ += at(pos_ + 2) == '\n' ? 3 : 2;
  } else if (pos_ + 1 >= n_) {
    return fail(pos_ + 1, "unexpected EOF while parsing");
  } else {
    return fail(pos_ + 1, "unexpected character after line continuation character");
  }
  if (pos_ >= n_) return fail(pos_, "unexpected EOF while parsing");
  return true;
}

// Measures the indentation of a new logical line and emits INDENT/DEDENT tokens.
bool Lexer::lineStart(bool* blank) {
  uint32_t col = 0, altcol = 0;
  // Indentation cannot be split over physical lines with backslashes: the column of the
  // first continuation decides it (CPython ignores a continuation at column 0 for this).
  uint32_t continuationCol = 0;
  // The leading spaces in one scan first: most indentation is nothing but spaces.
  {
    const uint32_t end = skipSpaces(reinterpret_cast<const unsigned char*>(s_.data()), pos_, n_);
    col = altcol = end - pos_;
    pos_ = end;
  }
  while (pos_ < n_) {
    char c = s_[pos_];
    if (c == ' ') {
      ++col;
      ++altcol;
    } else if (c == '\t') {
      col = (col / 8 + 1) * 8;
      ++altcol;
    } else if (c == '\f') {
      col = altcol = 0;
    } else if (c == '\\') {
      if (continuationCol == 0) continuationCol = col;
      if (!lineContinuation()) return false;
      continue;
    } else {
      break;
    }
    ++pos_;
  }
  char c = at(pos_);
  if (pos_ >= n_ || c == '#' || c == '\n' || c == '\r') {
    *blank = true;
    return true;
  }
  if (continuationCol != 0) col = altcol = continuationCol;
  *blank = false;
  if (col == indents_.back()) {
    if (altcol != altIndents_.back()) {
      return fail(pos_, "inconsistent use of tabs and spaces in indentation");
    }
  } else if (col > indents_.back()) {
    if (indents_.size() >= kMaxIndent) return fail(pos_, "too many levels of indentation");
    if (altcol <= altIndents_.back()) {
      return fail(pos_, "inconsistent use of tabs and spaces in indentation");
    }
    indents_.push_back(col);
    altIndents_.push_back(altcol);
    emit(Tok::Indent, pos_, pos_);
  } else {
    while (indents_.size() > 1 && col < indents_.back()) {
      indents_.pop_back();
      altIndents_.pop_back();
      emit(Tok::Dedent, pos_, pos_);
    }
    if (col != indents_.back()) {
      return fail(pos_, "unindent does not match any outer indentation level");
    }
    if (altcol != altIndents_.back()) {
      return fail(pos_, "inconsistent use of tabs and spaces in indentation");
    }
  }
  return true;
}

// A name of two to eight bytes as one little-endian word, its first byte lowest: every
// keyword is one, and a name's bytes are never zero, so words of different lengths differ.
constexpr uint64_t nameWord(const char* p, size_t n) {
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  return w;
}
constexpr uint64_t operator""_kw(const char* p, size_t n) { return nameWord(p, n); }

// Keywords by a perfect hash of their words: a multiply, a shift and one compare, where a
// string compare per candidate of the same length was a tenth of the lexer (names are a
// third of all tokens). The multiplier was searched for this set; the table's construction
// fails to compile if it ever stops being collision-free.
struct KeywordWord {
  uint64_t word;
  Tok kind;
};
constexpr KeywordWord kKeywordWords[] = {
    {"if"_kw, Tok::If},
    {"in"_kw, Tok::In},
    {"is"_kw, Tok::Is},
    {"as"_kw, Tok::As},
    {"or"_kw, Tok::Or},
    {"def"_kw, Tok::Def},
    {"for"_kw, Tok::For},
    {"and"_kw, Tok::And},
    {"not"_kw, Tok::Not},
    {"try"_kw, Tok::Try},
    {"del"_kw, Tok::Del},
    {"None"_kw, Tok::None},
    {"True"_kw, Tok::True},
    {"else"_kw, Tok::Else},
    {"elif"_kw, Tok::Elif},
    {"from"_kw, Tok::From},
    {"pass"_kw, Tok::Pass},
    {"with"_kw, Tok::With},
    {"False"_kw, Tok::False},
    {"class"_kw, Tok::Class},
    {"while"_kw, Tok::While},
    {"yield"_kw, Tok::Yield},
    {"break"_kw, Tok::Break},
    {"raise"_kw, Tok::Raise},
    {"async"_kw, Tok::Async},
    {"await"_kw, Tok::Await},
    {"import"_kw, Tok::Import},
    {"return"_kw, Tok::Return},
    {"assert"_kw, Tok::Assert},
    {"except"_kw, Tok::Except},
    {"global"_kw, Tok::Global},
    {"lambda"_kw, Tok::Lambda},
    {"finally"_kw, Tok::Finally},
    {"continue"_kw, Tok::Continue},
    {"nonlocal"_kw, Tok::Nonlocal},
};
constexpr uint64_t kKeywordHash = 0xb16392193b265bdull;
constexpr unsigned kKeywordSlotBits = 6;
constexpr size_t keywordSlot(uint64_t w) { return static_cast<size_t>((w * kKeywordHash) >> (64 - kKeywordSlotBits)); }

struct KeywordTable {
  KeywordWord slots[size_t{1} << kKeywordSlotBits] = {};
  constexpr KeywordTable() {
    for (const KeywordWord& k : kKeywordWords) {
      KeywordWord& slot = slots[keywordSlot(k.word)];
      if (slot.word != 0) throw "two keywords share a slot";  // not a constant expression
      slot = k;
    }
  }
};
constexpr KeywordTable kKeywordTable;

Tok keywordOfWord(uint64_t w) {
  const KeywordWord& slot = kKeywordTable.slots[keywordSlot(w)];
  return slot.word == w ? slot.kind : Tok::Name;
}

Tok keywordKindImpl(const char* p, size_t n) {
  // A word cannot tell "if" from "if\0": the lexer never sees a zero byte, other callers might.
  if (n < 2 || n > 8 || std::memchr(p, 0, n) != nullptr) return Tok::Name;
  return keywordOfWord(nameWord(p, n));
}

bool Lexer::name() {
  uint32_t begin = pos_;
  bool nonAscii = false;
  {
    // ASCII fast path: the whole name, nearly always.
    pos_ = skipAsciiIdChars(reinterpret_cast<const unsigned char*>(s_.data()), pos_, n_);
  }
  // The scan stopped at a byte that is no ASCII name character: only a non-ASCII one can
  // continue the name.
  if (pos_ < n_ && static_cast<unsigned char>(s_[pos_]) >= 0x80) {
    for (;;) {
      unsigned char c = static_cast<unsigned char>(at(pos_));
      if (pos_ < n_ && isAsciiIdChar(c)) {
        ++pos_;
        continue;
      }
      if (pos_ < n_ && c >= 0x80) {
        uint32_t next = pos_;
        uint32_t cp = decodeUtf8(s_, &next);
        bool ok = pos_ == begin ? isXidStart(cp) : isXidContinue(cp);
        if (!ok) {
          if (pos_ == begin || !isXidStart(cp)) {
            std::string shown;
            appendUtf8(shown, cp);
            char hex[16];
            std::snprintf(hex, sizeof hex, "%04X", cp);
            return fail(pos_, "invalid character '" + shown + "' (U+" + hex + ")");
          }
        }
        nonAscii = true;
        pos_ = next;
        continue;
      }
      break;
    }
  }
  uint32_t len = pos_ - begin;
  char q = at(pos_);
  if ((q == '"' || q == '\'') && len <= 2 && !nonAscii) {
    bool b = false, r = false, u = false, f = false, t = false, valid = true;
    for (uint32_t i = begin; i < pos_; ++i) {
      switch (s_[i] | 0x20) {
        case 'b': valid &= !b; b = true; break;
        case 'r': valid &= !r; r = true; break;
        case 'u': valid &= !u; u = true; break;
        case 'f': valid &= !f; f = true; break;
        case 't': valid &= !t; t = true; break;
        default: valid = false;
      }
    }
    if (u && len > 1) valid = false;
    if ((b ? 1 : 0) + (f ? 1 : 0) + (t ? 1 : 0) > 1) valid = false;
    if (valid) {
      uint8_t flags = (b ? TokFlag::Bytes : 0) | (r ? TokFlag::Raw : 0);
      return string(begin, pos_, flags, f || t, t);
    }
  }
  Tok kind = Tok::Name;
  if (!nonAscii && len >= 2 && len <= 8) {
    // One load where eight bytes are readable from the name's start, else byte by byte.
    uint64_t w;
    if (begin + 8 <= n_) {
      std::memcpy(&w, s_.data() + begin, 8);
      if (len < 8) w &= (uint64_t{1} << (8 * len)) - 1;
    } else {
      w = nameWord(s_.data() + begin, len);
    }
    kind = keywordOfWord(w);
  }
  emit(kind, begin, pos_, nonAscii ? TokFlag::NonAscii : 0);
  return true;
}

// After a number: a letter glued to it is an error unless it starts one of the keywords
// CPython tolerates there (`1if x else y`, `0x1for`).
bool Lexer::endOfNumber(uint32_t p, const char* kind) {
  unsigned char c = static_cast<unsigned char>(at(p));
  if (p >= n_ || !(isAsciiIdChar(c) || c >= 0x80)) return true;
  static const char* const kKeywords[] = {"and", "else", "for", "if", "in", "is", "not", "or"};
  for (const char* kw : kKeywords) {
    size_t len = std::strlen(kw);
    if (p + len <= n_ && s_.compare(p, len, kw) == 0) return true;
  }
  return fail(p, std::string("invalid ") + kind + " literal");
}

bool Lexer::number() {
  uint32_t begin = pos_;
  uint8_t flags = 0;
  auto digits = [&](bool (*ok)(char), const char* kind) -> bool {
    // digits with single underscores between them; pos_ is at a digit
    for (;;) {
      while (pos_ < n_ && ok(s_[pos_])) ++pos_;
      if (at(pos_) != '_') return true;
      ++pos_;
      if (!ok(at(pos_))) return fail(pos_ - 1, std::string("invalid ") + kind + " literal");
    }
  };
  auto decimalOk = [](char c) { return isDigit(c); };
  char c = s_[pos_];
  if (c == '0' && (at(pos_ + 1) | 0x20) == 'x') {
    pos_ += 2;
    if (at(pos_) == '_') ++pos_;
    if (!isHex(at(pos_))) return fail(pos_, "invalid hexadecimal literal");
    if (!digits([](char d) { return isHex(d); }, "hexadecimal")) return false;
    if (!endOfNumber(pos_, "hexadecimal")) return false;
    emit(Tok::Number, begin, pos_);
    return true;
  }
  if (c == '0' && ((at(pos_ + 1) | 0x20) == 'o' || (at(pos_ + 1) | 0x20) == 'b')) {
    bool octal = (at(pos_ + 1) | 0x20) == 'o';
    const char* kind = octal ? "octal" : "binary";
    pos_ += 2;
    if (at(pos_) == '_') ++pos_;
    auto ok = octal ? +[](char d) { return d >= '0' && d <= '7'; }
                    : +[](char d) { return d == '0' || d == '1'; };
    if (!ok(at(pos_))) {
      if (isDigit(at(pos_))) {
        return fail(pos_, std::string("invalid digit '") + at(pos_) + "' in " + kind + " literal");
      }
      return fail(pos_, std::string("invalid ") + kind + " literal");
    }
    if (!digits(ok, kind)) return false;
    if (isDigit(at(pos_))) {
      return fail(pos_, std::string("invalid digit '") + at(pos_) + "' in " + kind + " literal");
    }
    if (!endOfNumber(pos_, kind)) return false;
    emit(Tok::Number, begin, pos_);
    return true;
  }
  bool leadingZeroes = false;
  if (c == '0') {
    // zeros (with underscores), then possibly more digits that are only valid before a
    // fraction, an exponent or an imaginary suffix
    if (!digits([](char d) { return d == '0'; }, "decimal")) return false;
    if (isDigit(at(pos_))) {
      leadingZeroes = true;
      if (!digits(decimalOk, "decimal")) return false;
    }
  } else if (c != '.') {
    if (!digits(decimalOk, "decimal")) return false;
  }
  if (at(pos_) == '.') {
    flags |= TokFlag::Float;
    ++pos_;
    if (isDigit(at(pos_)) && !digits(decimalOk, "decimal")) return false;
  }
  if ((at(pos_) | 0x20) == 'e') {
    uint32_t save = pos_;
    ++pos_;
    if (at(pos_) == '+' || at(pos_) == '-') ++pos_;
    if (isDigit(at(pos_))) {
      flags |= TokFlag::Float;
      if (!digits(decimalOk, "decimal")) return false;
    } else {
      pos_ = save;
      if (!endOfNumber(pos_, "decimal")) return false;
      if (leadingZeroes && !(flags & TokFlag::Float)) {
        return fail(begin,
                    "leading zeros in decimal integer literals are not permitted; use an 0o "
                    "prefix for octal integers");
      }
      emit(Tok::Number, begin, pos_, flags);
      return true;
    }
  }
  if ((at(pos_) | 0x20) == 'j') {
    flags |= TokFlag::Imaginary;
    ++pos_;
  } else if (leadingZeroes && !(flags & TokFlag::Float)) {
    return fail(begin,
                "leading zeros in decimal integer literals are not permitted; use an 0o prefix "
                "for octal integers");
  }
  if (!endOfNumber(pos_, "decimal")) return false;
  emit(Tok::Number, begin, pos_, flags);
  return true;
}

bool Lexer::string(uint32_t begin, uint32_t quotePos, uint8_t flags, bool fstring,
                   bool tstring) {
  char q = s_[quotePos];
  bool triple = at(quotePos + 1) == q && at(quotePos + 2) == q;
  uint32_t qlen = triple ? 3 : 1;
  if (triple) flags |= TokFlag::Triple;
  if (fstring) {
    if (modes_.size() >= kMaxFStrings) return fail(begin, "too many nested f-strings");
    FStringMode m{};
    m.quote = q;
    m.triple = triple;
    m.raw = (flags & TokFlag::Raw) != 0;
    m.tstring = tstring;
    m.begin = begin;
    modes_.push_back(m);
    emit(Tok::FStringStart, begin, quotePos + qlen,
         static_cast<uint8_t>(flags | (tstring ? TokFlag::TString : 0)));
    pos_ = quotePos + qlen;
    return true;
  }
  bool bytes = (flags & TokFlag::Bytes) != 0;
  uint32_t p = quotePos + qlen;
  const auto* u = reinterpret_cast<const unsigned char*>(s_.data());
  for (;;) {
    p = skipPlainStringBytes(u, p, n_, q, bytes);
    if (p >= n_) {
      return fail(begin, std::string(triple ? "unterminated triple-quoted string literal"
                                            : "unterminated string literal") +
                             " (detected at line " + std::to_string(lineNumber(n_)) + ")");
    }
    char c = s_[p];
    if (c == q && (!triple || (at(p + 1) == q && at(p + 2) == q))) {
      p += qlen;
      break;
    }
    if (c == '\\') {
      p += 2;
      if (p <= n_ && s_[p - 1] == '\r' && at(p) == '\n') ++p;
      if (p > n_) p = n_;
      continue;
    }
    if (!triple && (c == '\n' || c == '\r')) {
      return fail(begin, "unterminated string literal (detected at line " +
                             std::to_string(lineNumber(p)) + ")");
    }
    if (bytes && static_cast<unsigned char>(c) >= 0x80) {
      return fail(begin, "bytes can only contain ASCII literal characters");
    }
    ++p;
  }
  emit(Tok::String, begin, p, flags);
  pos_ = p;
  return true;
}

// Literal text of the innermost f-string: its body or the format spec of an open field.
bool Lexer::fstringText() {
  FStringMode& m = modes_.back();
  bool inSpec = m.fieldCount > 0;
  uint32_t start = pos_;
  uint8_t midFlags = static_cast<uint8_t>((m.raw ? TokFlag::Raw : 0) |
                                          (inSpec ? TokFlag::FormatSpec : 0));
  auto flushMiddle = [&](uint32_t end) {
    if (end > start) emit(Tok::FStringMiddle, start, end, midFlags);
  };
  const char* unterminated =
      m.triple ? "unterminated triple-quoted f-string literal" : "unterminated f-string literal";
  for (;;) {
    if (pos_ >= n_) return fail(m.begin, unterminated);
    char c = s_[pos_];
    if (c == m.quote && (!m.triple || (at(pos_ + 1) == c && at(pos_ + 2) == c))) {
      if (inSpec) return fail(pos_, "f-string: expecting '}'");
      flushMiddle(pos_);
      uint32_t qlen = m.triple ? 3 : 1;
      emit(Tok::FStringEnd, pos_, pos_ + qlen);
      pos_ += qlen;
      modes_.pop_back();
      lineHasTokens_ = true;
      return true;
    }
    if ((c == '\n' || c == '\r') && !m.triple) {
      // CPython 3.13.0 ends a single-quoted f-string's format spec at a line break and
      // goes on tokenizing the field as code (only a '}' may follow), unless the format spec
      // already held a nested field.
      if (!inSpec || m.fields[m.fieldCount - 1].specHadField) return fail(m.begin, unterminated);
      flushMiddle(pos_);
      m.fields[m.fieldCount - 1].inSpec = false;
      return true;
    }
    if (c == '\\') {
      char d = at(pos_ + 1);
      if (d == '{' || d == '}') {
        ++pos_;
        continue;
      }
      if (!m.raw && d == 'N' && at(pos_ + 2) == '{') {
        // \N{NAME}: the braces belong to the escape
        uint32_t p = pos_ + 3;
        while (p < n_ && s_[p] != '}' && s_[p] != m.quote && s_[p] != '\n') ++p;
        if (at(p) == '}') {
          pos_ = p + 1;
          continue;
        }
      }
      pos_ += 2;
      if (pos_ <= n_ && s_[pos_ - 1] == '\r' && at(pos_) == '\n') ++pos_;
      if (pos_ > n_) pos_ = n_;
      continue;
    }
    if (c == '{') {
      if (!inSpec && at(pos_ + 1) == '{') {
        pos_ += 2;
        continue;
      }
      if (m.fieldCount >= kMaxFields) return fail(pos_, "f-string: expressions nested too deeply");
      if (inSpec) m.fields[m.fieldCount - 1].specHadField = true;
      flushMiddle(pos_);
      if (!openBracket('{', pos_)) return false;
      emit(Tok::LBrace, pos_, pos_ + 1);
      ++pos_;
      m.fields[m.fieldCount++] = Field{static_cast<uint32_t>(brackets_.size()), false, false};
      return true;
    }
    if (c == '}') {
      if (!inSpec) {
        if (at(pos_ + 1) == '}') {
          pos_ += 2;
          continue;
        }
        return fail(pos_, "f-string: single '}' is not allowed");
      }
      flushMiddle(pos_);
      brackets_.pop_back();
      emit(Tok::RBrace, pos_, pos_ + 1);
      ++pos_;
      --m.fieldCount;
      return true;
    }
    ++pos_;
  }
}

bool Lexer::openBracket(char c, uint32_t at) {
  if (brackets_.size() >= kMaxBrackets) return fail(at, "too many nested parentheses");
  brackets_.push_back(Bracket{c, at});
  return true;
}

bool Lexer::closeBracket(char c, uint32_t at) {
  if (brackets_.empty()) return fail(at, std::string("unmatched '") + c + "'");
  char open = brackets_.back().ch;
  char want = open == '(' ? ')' : open == '[' ? ']' : '}';
  if (c != want) {
    return fail(at, std::string("closing parenthesis '") + c +
                        "' does not match opening parenthesis '" + open + "'");
  }
  brackets_.pop_back();
  return true;
}

bool Lexer::op() {
  uint32_t b = pos_;
  char c = s_[pos_];
  char d = at(pos_ + 1);
  Tok k;
  uint32_t len = 1;
  // The f-string replacement field a '}' would close or a ':' would open the format of: the
  // innermost one, still in its expression, at its own bracket depth. Asked only by those
  // two, as is the third byte by the three-byte operators: operators are over a third of all
  // tokens.
  auto fieldHere = [&]() -> Field* {
    if (modes_.empty() || modes_.back().fieldCount == 0) return nullptr;
    FStringMode& mode = modes_.back();
    Field* field = &mode.fields[mode.fieldCount - 1];
    return !field->inSpec && brackets_.size() == field->bracketLevel ? field : nullptr;
  };
  switch (c) {
    case '(':
      if (!openBracket(c, b)) return false;
      k = Tok::LPar;
      break;
    case '[':
      if (!openBracket(c, b)) return false;
      k = Tok::LSqb;
      break;
    case '{':
      if (!openBracket(c, b)) return false;
      k = Tok::LBrace;
      break;
    case ')':
      if (!closeBracket(c, b)) return false;
      k = Tok::RPar;
      break;
    case ']':
      if (!closeBracket(c, b)) return false;
      k = Tok::RSqb;
      break;
    case '}': {
      const bool closesField = fieldHere() != nullptr;  // asked before the bracket is closed
      if (!closeBracket(c, b)) return false;
      k = Tok::RBrace;
      if (closesField) --modes_.back().fieldCount;
      break;
    }
    case ':':
      if (Field* field = fieldHere()) {
        field->inSpec = true;
        field->specHadField = false;
        k = Tok::FStringColon;
      } else if (d == '=') {
        k = Tok::ColonEqual, len = 2;
      } else {
        k = Tok::Colon;
      }
      break;
    case ',': k = Tok::Comma; break;
    case ';': k = Tok::Semi; break;
    case '~': k = Tok::Tilde; break;
    case '+': if (d == '=') k = Tok::PlusEqual, len = 2; else k = Tok::Plus; break;
    case '-':
      if (d == '=') k = Tok::MinEqual, len = 2;
      else if (d == '>') k = Tok::RArrow, len = 2;
      else k = Tok::Minus;
      break;
    case '*':
      if (d == '*') {
        if (at(b + 2) == '=') k = Tok::DoubleStarEqual, len = 3; else k = Tok::DoubleStar, len = 2;
      } else if (d == '=') {
        k = Tok::StarEqual, len = 2;
      } else {
        k = Tok::Star;
      }
      break;
    case '/':
      if (d == '/') {
        if (at(b + 2) == '=') k = Tok::DoubleSlashEqual, len = 3; else k = Tok::DoubleSlash, len = 2;
      } else if (d == '=') {
        k = Tok::SlashEqual, len = 2;
      } else {
        k = Tok::Slash;
      }
      break;
    case '|': if (d == '=') k = Tok::VBarEqual, len = 2; else k = Tok::VBar; break;
    case '&': if (d == '=') k = Tok::AmperEqual, len = 2; else k = Tok::Amper; break;
    case '^': if (d == '=') k = Tok::CircumflexEqual, len = 2; else k = Tok::Circumflex; break;
    case '%': if (d == '=') k = Tok::PercentEqual, len = 2; else k = Tok::Percent; break;
    case '@': if (d == '=') k = Tok::AtEqual, len = 2; else k = Tok::At; break;
    case '=': if (d == '=') k = Tok::EqEqual, len = 2; else k = Tok::Equal; break;
    case '!': if (d == '=') k = Tok::NotEqual, len = 2; else k = Tok::Exclamation; break;
    case '<':
      if (d == '<') {
        if (at(b + 2) == '=') k = Tok::LeftShiftEqual, len = 3; else k = Tok::LeftShift, len = 2;
      } else if (d == '=') {
        k = Tok::LessEqual, len = 2;
      } else if (d == '>') {
        return fail(b, "invalid syntax");  // the old inequality operator
      } else {
        k = Tok::Less;
      }
      break;
    case '>':
      if (d == '>') {
        if (at(b + 2) == '=') k = Tok::RightShiftEqual, len = 3; else k = Tok::RightShift, len = 2;
      } else if (d == '=') {
        k = Tok::GreaterEqual, len = 2;
      } else {
        k = Tok::Greater;
      }
      break;
    case '.':
      if (d == '.' && at(b + 2) == '.') k = Tok::Ellipsis, len = 3; else k = Tok::Dot;
      break;
    default:
      return fail(b, "invalid syntax");
  }
  emit(k, b, b + len);
  pos_ = b + len;
  return true;
}

}  // namespace

Tok keywordKind(std::string_view text) { return keywordKindImpl(text.data(), text.size()); }

bool tokenize(std::string_view source, std::vector<Token>& out, SyntaxError& error) {
  if (source.size() > 0xFFFFFFF0u) {
    error.offset = 0;
    error.message = "source too large";
    return false;
  }
  Lexer lexer(source, out, error);
  return lexer.run();
}

}  // namespace ormsight::python
