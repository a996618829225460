/*
 * Builds a cache directory name from the root's text alone: a readable label taken from its last
 * ordinary component, then the start of a hash that tells apart roots sharing that label.
 */
#include "cache/workspace_cache_dir.h"

#include "support/sha256.h"
#include "support/unicode_tables.h"
#include "support/unicode_text.h"

namespace ormsight {

namespace {

// The last component of `root` when it is an ordinary name; empty for "/", ".", ".." or
// no component at all. Empty components and "." components do not count.
std::string_view lastOrdinaryComponent(std::string_view root) {
  size_t end = root.size();
  for (;;) {
    while (end > 0 && root[end - 1] == '/') --end;
    if (end == 0) return {};
    size_t begin = root.rfind('/', end - 1);
    begin = begin == std::string_view::npos ? 0 : begin + 1;
    std::string_view part = root.substr(begin, end - begin);
    if (part == ".") {
      // Step back over the "." and look again: for "/srv/app/." end drops from 10 to 9, the slash
      // is trimmed, and "app" is found.
      end = begin;
      continue;
    }
    if (part == "..") return {};
    return part;
  }
}

std::string labelFor(std::string_view raw) {
  std::string label;
  label.reserve(raw.size());
  size_t i = 0;
  while (i < raw.size()) {
    char32_t c = nextScalar(raw, i);
    if (c == '_' || isUnicodeAlphanumeric(c)) {
      appendUtf8(label, c);
    } else {
      label += '-';
    }
  }
  size_t first = label.find_first_not_of('-');
  // Also reached with an empty label, as for the root "/".
  if (first == std::string::npos) return "workspace";
  size_t last = label.find_last_not_of('-');
  return label.substr(first, last - first + 1);
}

}  // namespace

std::string workspaceCacheDir(std::string_view baseDir, std::string_view root) {
  // Hashes the root exactly as given, so "/srv/app" and "/srv/app/" share the label "app" but get
  // different digits.
  const Sha256Digest digest = sha256(root);
  std::string name = labelFor(lastOrdinaryComponent(root));
  name += '-';
  name += hexLower(digest.data(), 8);
  if (baseDir.empty()) return name;
  std::string out(baseDir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace ormsight
