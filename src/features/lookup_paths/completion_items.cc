/*
 * Writes completion items as JSON objects straight onto the end of a string and supplies the
 * comparisons for ordering them by name. Each item is a complete object, so separators between
 * items are left to the caller. For ordering, `foldedPrefixKey` packs the first eight bytes of a
 * name into an integer, and `foldedLess` can settle equal keys by starting at byte 8. Both fold
 * case through the same helper, which keeps their orders consistent.
 */
#include "features/lookup_paths/completion_items.h"

#include <charconv>

#include "support/json_writer.h"

namespace ormsight::lookup_paths {

namespace {

// The largest value, 4294967295, has ten digits, so twelve bytes always suffice and the conversion
// cannot fail.
void appendNumber(std::string& out, uint32_t n) {
  char buf[12];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Appends `,"key":` (every item key but the first is preceded by a comma).
void appendKey(std::string& out, std::string_view key) {
  // The key is written without escaping, so it must be a plain literal.
  out.push_back(',');
  out.push_back('"');
  out.append(key);
  out.append("\":");
}

// Only A to Z are folded. Working on unsigned bytes makes non-ASCII bytes sort after ASCII ones
// whether or not `char` is signed.
unsigned char foldAscii(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') ? static_cast<unsigned char>(u + ('a' - 'A')) : u;
}

}  // namespace

// `name` is written both as the name and as the field path. Empty or zero optional values drop
// their key entirely.
void appendFieldItem(std::string& out, const FieldEntry& e, std::string_view name) {
  out.append("{\"name\":");
  JsonWriter::appendString(out, name);
  appendKey(out, "modelLabel");
  JsonWriter::appendString(out, e.modelLabel);
  if (e.relatedModelLabel) {
    appendKey(out, "relatedModelLabel");
    JsonWriter::appendString(out, *e.relatedModelLabel);
  }
  if (!e.filePath.empty()) {
    appendKey(out, "filePath");
    JsonWriter::appendString(out, e.filePath);
  }
  if (e.line != 0) {
    appendKey(out, "line");
    appendNumber(out, e.line);
  }
  if (e.column != 0) {
    appendKey(out, "column");
    appendNumber(out, e.column);
  }
  appendKey(out, "fieldKind");
  JsonWriter::appendString(out, e.fieldKind);
  appendKey(out, "isRelation");
  out.append(e.isRelation ? "true" : "false");
  appendKey(out, "fieldPath");
  JsonWriter::appendString(out, name);
  if (e.relationDirection) {
    appendKey(out, "relationDirection");
    JsonWriter::appendString(out, relationDirectionText(*e.relationDirection));
  }
  appendKey(out, "source");
  JsonWriter::appendString(out, recordSourceText(e.source));
  out.push_back('}');
}

void appendOperatorItem(std::string& out, std::string_view name, std::string_view modelLabel,
                        std::string_view fieldPath, std::string_view op) {
  // Operator items are the bulk of a large answer: fixed parts go out as single appends, and
  // the operator (one of the lookup names) needs no escaping.
  out.append("{\"name\":");
  // The commas between keys sit inside the literals, so a piece moved or removed must take its
  // comma along.
  JsonWriter::appendString(out, name);
  out.append(",\"modelLabel\":");
  JsonWriter::appendString(out, modelLabel);
  out.append(",\"fieldKind\":\"lookup_operator\",\"isRelation\":false,\"fieldPath\":");
  JsonWriter::appendString(out, fieldPath);
  out.append(",\"source\":\"django_lookup\",\"lookupOperator\":");
  JsonWriter::appendString(out, op);
  out.push_back('}');
}

// Plain names such as `title` get 0, operators 1 and paths such as `author__name` 2. Operators are
// tested first because their names may contain `__` too.
uint8_t itemGroup(bool isOperator, std::string_view name) {
  if (isOperator) return 1;
  return name.find("__") != std::string_view::npos ? 2 : 0;
}

// The first `from` bytes must already be equal after folding, since they are not compared. When
// one name is a prefix of the other, the shorter is less.
bool foldedLess(std::string_view a, std::string_view b, size_t from) {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = from; i < n; ++i) {
    const unsigned char ca = foldAscii(a[i]);
    const unsigned char cb = foldAscii(b[i]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// The first byte is the most significant, so comparing integers compares names: `ab` gives
// 0x6162000000000000, with zeros as padding. `created_at` and `created_by` share the key for
// `created_` and need `foldedLess` from byte 8.
uint64_t foldedPrefixKey(std::string_view name) {
  uint64_t key = 0;
  for (size_t i = 0; i < 8; ++i) key = (key << 8) | (i < name.size() ? foldAscii(name[i]) : 0u);
  return key;
}

}  // namespace ormsight::lookup_paths
