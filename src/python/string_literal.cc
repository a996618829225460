#include "python/string_literal.h"

#include <cstring>

#include "python/unicode.h"
#include "python/unicode_names.h"

namespace ormsight::python {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool literalIsVerbatim(std::string_view body, LiteralStyle style) {
  for (char c : body) {
    if (c == '\r') return false;
    if (c == '\\' && !style.raw) return false;
    if (style.fstring && !style.formatSpec && (c == '{' || c == '}')) return false;
  }
  return true;
}

bool decodeLiteral(std::string_view body, LiteralStyle style, std::string& out,
                   const char** error, size_t* errorAt) {
  const size_t n = body.size();
  size_t i = 0;
  while (i < n) {
    char c = body[i];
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
    if (c != '\\' || style.raw) {
      out.push_back(c);
      ++i;
      continue;
    }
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
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i) {
          v = v * 8 + static_cast<uint32_t>(body[i] - '0');
        }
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
          int h = i + k < n ? hexValue(body[i + k]) : -1;
          if (h < 0) {
            *error = e == 'x' ? "truncated \\xXX escape"
                     : e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape";
            *errorAt = start;
            return false;
          }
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
        i = start + 1;
        break;
    }
  }
  return true;
}

}  // namespace ormsight::python
