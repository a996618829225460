// Small pieces the resolver's passes share: (module, name) keys over views, and the dotted
// name splits they all make.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace ormsight::resolver {

// A (module, name) pair of views. Views point into texts that stay put while a pass runs:
// module facts are not touched while its tables live, and new models are kept aside until
// the pass ends.
struct NameKey {
  std::string_view module;
  std::string_view name;
  bool operator==(const NameKey&) const = default;
};

struct NameKeyHash {
  size_t operator()(const NameKey& k) const noexcept {
    size_t h = std::hash<std::string_view>{}(k.module);
    return h ^ (std::hash<std::string_view>{}(k.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
  }
};

inline std::string_view lastSegment(std::string_view text) {
  size_t dot = text.rfind('.');
  return dot == std::string_view::npos ? text : text.substr(dot + 1);
}

inline std::string_view upToFirstDot(std::string_view text) {
  size_t dot = text.find('.');
  return dot == std::string_view::npos ? text : text.substr(0, dot);
}

}  // namespace ormsight::resolver
