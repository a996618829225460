/*
 * Decodes the text between a literal's quotes into its value. firstSpecial() finds the next byte
 * needing attention; decodeLiteral() copies the run before it in one append, handles that byte,
 * and repeats until the body ends or an escape is invalid. literalIsVerbatim() uses the same scan,
 * so a body it accepts is one that decodeLiteral() would copy whole.
 */
#include "python/string_literal.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "python/unicode.h"
#include "python/unicode_names.h"

namespace ormsight::python {
namespace {

// Returns -1 for a non-hex character, which the escape loop treats as a missing digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Offset of the first byte at or after `i` that does not stand for itself in the decoded
// value: a carriage return, a backslash unless the literal is raw, a brace in an f-string's
// text. Docstrings are most of a module's string bytes, so the scan goes sixteen bytes at a
// time where SSE2 is available; a check that does not apply compares against '\r' again.
size_t firstSpecial(std::string_view body, size_t i, LiteralStyle style) {
  const size_t n = body.size();
  const bool braces = style.fstring && !style.formatSpec;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i backslash = _mm_set1_epi8(style.raw ? '\r' : '\\');
  const __m128i open = _mm_set1_epi8(braces ? '{' : '\r');
  const __m128i close = _mm_set1_epi8(braces ? '}' : '\r');
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body.data() + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_or_si128(_mm_cmpeq_epi8(v, open), _mm_cmpeq_epi8(v, close)));
    const int mask = _mm_movemask_epi8(hit);
    // Bit k of the mask stands for byte i + k, so the lowest set bit is the earliest hit.
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    i += 16;
  }
#endif
  // Finishes the last bytes, fewer than sixteen after the SSE2 loop, or scans the whole body
  // without SSE2.
  for (; i < n; ++i) {
    const char c = body[i];
    if (c == '\r' || (c == '\\' && !style.raw) || (braces && (c == '{' || c == '}'))) return i;
  }
  return n;
}

}  // namespace

// The answer is conservative: a single brace in f-string text gives false, though decoding would
// leave it unchanged.
bool literalIsVerbatim(std::string_view body, LiteralStyle style) {
  return firstSpecial(body, 0, style) == body.size();
}

// Works left to right and appends as it goes, so after a failure out still holds whatever was
// decoded before the bad escape.
bool decodeLiteral(std::string_view body, LiteralStyle style, std::string& out,
                   const char** error, size_t* errorAt) {
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    // Bytes that stand for themselves are copied a run at a time.
    const size_t special = firstSpecial(body, i, style);
    out.append(body.data() + i, special - i);
    i = special;
    if (i == n) break;
    char c = body[i];
    // Tested before the raw check, so raw literals get their line endings normalised too.
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (style.fstring && !style.formatSpec && (c == '{' || c == '}') && i + 1 < n &&
        body[i + 1] == c) {
      out.push_back(c);
      i += 2;
      continue;
    }
    // In practice a single brace arrives here, since the scan passes over backslashes in raw
    // literals.
    if (c != '\\' || style.raw) {
      out.push_back(c);
      ++i;
      continue;
    }
    // Remembers the backslash, both as the reported error position and as the point the default
    // case rewinds to.
    size_t start = i;
    if (i + 1 >= n) {  // a lone trailing backslash (only inside f-string pieces)
      out.push_back('\\');
      ++i;
      continue;
    }
    char e = body[i + 1];
    i += 2;
    switch (e) {
      case '\n': break;
      // A backslash before "\r\n" must swallow both bytes, or the "\n" would remain in the value.
      case '\r': if (i < n && body[i] == '\n') ++i; break;
      case '\\': out.push_back('\\'); break;
      case '\'': out.push_back('\''); break;
      case '"': out.push_back('"'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        uint32_t v = static_cast<uint32_t>(e - '0');
        // Takes at most two more digits: "\101" goes 1, 8, 65 and yields "A", while "\08" stops
        // after the 0 and leaves the 8 as text.
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i) {
          v = v * 8 + static_cast<uint32_t>(body[i] - '0');
        }
        // Three digits reach 511, so "\777" becomes the byte 0xFF in a bytes literal but U+01FF in
        // a string.
        if (style.bytes) out.push_back(static_cast<char>(v & 0xFF));
        else appendUtf8(out, v);
        break;
      }
      case 'x': case 'u': case 'U': {
        if (style.bytes && e != 'x') {
          out.push_back('\\');
          out.push_back(e);
          break;
        }
        int digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
        uint32_t v = 0;
        for (int k = 0; k < digits; ++k) {
          // Running out of body counts as a bad digit, so "\x4" at the end is reported as
          // truncated.
          int h = i + k < n ? hexValue(body[i + k]) : -1;
          if (h < 0) {
            *error = e == 'x' ? "truncated \\xXX escape"
                     : e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape";
            *errorAt = start;
            return false;
          }
          // Eight hex digits fill exactly 32 bits, so v cannot overflow before the range check.
          v = v * 16 + static_cast<uint32_t>(h);
        }
        i += digits;
        if (style.bytes) {
          out.push_back(static_cast<char>(v));
        } else if (v > 0x10FFFF) {
          *error = "illegal Unicode character";
          *errorAt = start;
          return false;
        } else {
          appendUtf8(out, v);
        }
        break;
      }
      case 'N': {
        if (style.bytes) {
          out.push_back('\\');
          out.push_back('N');
          break;
        }
        size_t close = i < n && body[i] == '{' ? body.find('}', i) : std::string_view::npos;
        uint32_t cp = 0;
        // The npos test must come first, because the name's length is computed from close. An
        // empty "\N{}" skips the lookup and is reported as an unknown name.
        if (close == std::string_view::npos || close == i + 1 ||
            !lookupUnicodeName(body.substr(i + 1, close - i - 1), &cp)) {
          *error = close == std::string_view::npos ? "malformed \\N character escape"
                                                   : "unknown Unicode character name";
          *errorAt = start;
          return false;
        }
        appendUtf8(out, cp);
        i = close + 1;
        break;
      }
      default:
        // Unknown escapes keep their backslash (CPython only warns).
        out.push_back('\\');
        // Resumes right after the backslash so that the next character gets normal treatment: in
        // f-string text, "\{{" yields a backslash and one brace.
        i = start + 1;
        break;
    }
  }
  return true;
}

}  // namespace ormsight::python
