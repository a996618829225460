// How a state is analysed. The declared analysis reads each model class body on its own; the
// django analysis registers what django.setup() would (installed apps and their labels,
// inheritance, implicit keys, reverse relations, managers), reading libraries from the
// workspace's Python environment and from `pythonPaths`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ormsight::engine {

enum class AnalysisMode : uint8_t { Declared, Django };

struct AnalysisOptions {
  AnalysisMode mode = AnalysisMode::Declared;
  std::vector<std::string> pythonPaths;  // django mode only; kept in the order given
  std::string settingsModule;            // django mode only; empty: found as Django's tools find it

  bool operator==(const AnalysisOptions&) const = default;
};

inline std::string_view analysisModeText(AnalysisMode m) { return m == AnalysisMode::Django ? "django" : "declared"; }

}  // namespace ormsight::engine
