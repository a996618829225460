/*
 * Builds JSON text in one growing buffer. Each key or value call first runs separate(), which puts
 * a comma before every sibling but the first; key() then sets afterKey_, so the value that follows
 * gets none. Strings go through a table fixed at compile time that picks the escape for each byte.
 */
#include "support/json_writer.h"

#include <charconv>

namespace ormsight {

namespace {

// 0: copy as is; otherwise the character after the backslash ('u' for \u00XX).
struct EscapeTable {
  char esc[256];
  constexpr EscapeTable() : esc() {
    // Must run first: the short escapes below overwrite some of these entries.
    for (int c = 0; c < 0x20; ++c) esc[c] = 'u';
    esc['\b'] = 'b';
    esc['\t'] = 't';
    esc['\n'] = 'n';
    esc['\f'] = 'f';
    esc['\r'] = 'r';
    esc['"'] = '"';
    esc['\\'] = '\\';
  }
};
constexpr EscapeTable kEscapes;

}  // namespace

void JsonWriter::appendString(std::string& out, std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('"');
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so bytes from 0x80 up cannot become negative indices.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const char e = kEscapes.esc[c];
    if (e == 0) continue;
    // Copies the pending plain run in one go. For a"b, this appends a, the escape follows, and the
    // append after the loop adds b.
    out.append(text.data() + run, i - run);
    run = i + 1;
    out.push_back('\\');
    out.push_back(e);
    if (e == 'u') {
      out.append("00");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void JsonWriter::key(std::string_view name) {
  separate();
  appendString(out_, name);
  out_.push_back(':');
  afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
  separate();
  appendString(out_, text);
}

void JsonWriter::number(int64_t n) {
  separate();
  // An int64_t needs at most 20 characters, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void JsonWriter::number(uint64_t n) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void JsonWriter::boolean(bool b) {
  separate();
  out_.append(b ? "true" : "false");
}

void JsonWriter::null() {
  separate();
  out_.append("null");
}

void JsonWriter::raw(std::string_view json) {
  separate();
  out_.append(json);
}

}  // namespace ormsight
