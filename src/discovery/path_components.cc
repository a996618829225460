/*
 * Splits paths into components with a small forward reader, on which comparison, prefix stripping
 * and listing are built. Components are views into the caller's path, so that text must outlive
 * them. Working on components rather than raw bytes is what makes repeated slashes and inner dots
 * irrelevant.
 */
#include "discovery/path_components.h"

namespace ormsight {

ComponentReader::ComponentReader(std::string_view path) : path_(path) {}

bool ComponentReader::next(PathComponent& out) {
  if (first_) {
    first_ = false;
    if (!path_.empty() && path_[0] == '/') {
      out = {ComponentKind::Root, path_.substr(0, 1)};
      pos_ = 1;
      return true;
    }
    // A leading "." counts; anywhere else it is dropped.
    if (path_ == "." || path_.substr(0, 2) == "./") {
      // Only the dot is consumed; the slash after it then reads as an empty part and is skipped.
      out = {ComponentKind::Current, path_.substr(0, 1)};
      pos_ = 1;
      return true;
    }
  }
  while (pos_ < path_.size()) {
    size_t end = path_.find('/', pos_);
    if (end == std::string_view::npos) end = path_.size();
    std::string_view part = path_.substr(pos_, end - pos_);
    // Steps over the slash, or to one past the end when the last component has none: "a" leaves
    // pos_ at 2 with size 1.
    pos_ = end + 1;
    if (part.empty() || part == ".") continue;
    out = {part == ".." ? ComponentKind::Parent : ComponentKind::Normal, part};
    return true;
  }
  pos_ = path_.size();
  return false;
}

std::string_view ComponentReader::rest() const {
  size_t p = pos_;
  while (p < path_.size() && path_[p] == '/') ++p;
  // Uses >= because pos_ may already lie beyond the end.
  return p >= path_.size() ? std::string_view() : path_.substr(p);
}

std::vector<PathComponent> pathComponents(std::string_view path) {
  std::vector<PathComponent> out;
  ComponentReader r(path);
  PathComponent c;
  while (r.next(c)) out.push_back(c);
  return out;
}

int comparePathComponents(std::string_view a, std::string_view b) {
  ComponentReader ra(a), rb(b);
  PathComponent ca, cb;
  for (;;) {
    bool ha = ra.next(ca);
    bool hb = rb.next(cb);
    // When one list runs out first it sorts first, so "a" comes before "a/b"; both ending together
    // means equal.
    if (!ha || !hb) return ha ? 1 : hb ? -1 : 0;
    if (ca.kind != cb.kind) return ca.kind < cb.kind ? -1 : 1;
    int c = ca.text.compare(cb.text);  // char_traits<char>::compare is memcmp: unsigned bytes
    if (c != 0) return c < 0 ? -1 : 1;
  }
}

bool samePathComponents(std::string_view a, std::string_view b) {
  return a == b || comparePathComponents(a, b) == 0;
}

bool stripPathPrefix(std::string_view path, std::string_view prefix, std::vector<PathComponent>& rest) {
  ComponentReader rp(path), rx(prefix);
  PathComponent cp, cx;
  while (rx.next(cx)) {
    // Whole components must match, so "/srv/ap" is no prefix of "/srv/app/x.py". A prefix longer
    // than the path fails too.
    if (!rp.next(cp) || !(cp == cx)) return false;
  }
  // Touched only after the full prefix matched; on failure the caller's list keeps its old
  // contents.
  rest.clear();
  while (rp.next(cp)) rest.push_back(cp);
  return true;
}

bool fileExtension(std::string_view name, std::string_view& extension) {
  // Needs its own test: the last dot is at index 1, which would otherwise pass as an empty
  // extension.
  if (name == "..") return false;
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  // A trailing dot, as in "a.", gives an empty extension and still returns true.
  extension = name.substr(dot + 1);
  return true;
}

}  // namespace ormsight
