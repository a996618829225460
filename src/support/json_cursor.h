// A pull reader over a JSON text, for documents of a shape the reader knows (the django surface
// index): values are read in place, strings as views into the text unless they hold escapes,
// so a large document is read without building a tree. Any deviation sets the error and makes
// every later read fail; callers check ok() once at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormsight {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : s_(text) {}

  bool ok() const { return error_.empty(); }
  // What went wrong and where ("expected ',' at byte 120").
  std::string error() const { return error_ + " at byte " + std::to_string(errorAt_); }

  // Structure. beginX/endX consume the bracket; next() says whether another element or
  // member follows, consuming the comma before every one but the first:
  //   c.beginArray(); for (bool first = true; c.next(']', first);) read(); c.endArray();
  bool beginArray() { return expect('['); }
  bool beginObject() { return expect('{'); }
  bool endArray() { return expect(']'); }
  bool endObject() { return expect('}'); }
  bool next(char close, bool& first);

  // A member's key and its colon.
  std::string_view key();
  // A string (a view into the text, or into a scratch buffer valid until the next string).
  std::string_view string();
  // null or a string: empty for null.
  std::string_view optionalString(bool* present = nullptr);
  uint32_t uint32();
  bool boolean();
  // Skips any one value.
  void skip();
  // Only white space is left.
  bool atEnd();

 private:
  void space();
  bool expect(char c);
  void fail(const char* what);
  std::string_view s_;
  size_t pos_ = 0;
  std::string scratch_;
  std::string error_;
  size_t errorAt_ = 0;
  int depth_ = 0;
};

}  // namespace ormsight
