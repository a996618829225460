// Paths as sequences of components: a leading "/" is the root component, a leading "." the
// current-directory component, ".." the parent component; empty components and "." in the
// middle do not count. Comparing and prefix-stripping by components makes "a//b" equal "a/b"
// and sorts a/b.py before a-b.py.
#pragma once

#include <string_view>
#include <vector>

namespace ormsight {

enum class ComponentKind : int { Root = 0, Current = 1, Parent = 2, Normal = 3 };

struct PathComponent {
  ComponentKind kind;
  std::string_view text;  // the component's bytes ("/" for the root component)
  bool operator==(const PathComponent& o) const { return kind == o.kind && text == o.text; }
};

// Iterates the components of a path without allocating.
class ComponentReader {
 public:
  explicit ComponentReader(std::string_view path);
  // The next component, or false at the end.
  bool next(PathComponent& out);
  // The unread rest of the path, starting at its next component.
  std::string_view rest() const;

 private:
  std::string_view path_;
  size_t pos_ = 0;
  bool first_ = true;
};

std::vector<PathComponent> pathComponents(std::string_view path);

// Lexicographic comparison of the component lists; names compare bytewise (unsigned).
int comparePathComponents(std::string_view a, std::string_view b);
bool samePathComponents(std::string_view a, std::string_view b);

// When the components of `prefix` start those of `path`, sets `rest` to the remaining
// components of `path` and returns true.
bool stripPathPrefix(std::string_view path, std::string_view prefix, std::vector<PathComponent>& rest);

// The extension of a file name: the text after its last ".", none when the name has no
// ".", when its only "." is the first character, or for "..".
bool fileExtension(std::string_view fileName, std::string_view& extension);

}  // namespace ormsight
