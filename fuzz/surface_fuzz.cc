// libFuzzer target: arbitrary bytes through the surface index reader. A buffer the reader
// accepts is restored into a static index, given a model graph and written back out; the
// writer's output must read again (escaping, duplicate keys, odd labels). A rejected buffer
// must carry a positioned description.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "features/surface/surface_json.h"
#include "features/surface/surface_restore.h"
#include "features/surface/surface_writer.h"
#include "static_index/model_graph.h"

using namespace ormsight;

namespace {

// "<reason> at line L column C" with L and C decimal.
bool positioned(std::string_view message) {
  const size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view rest = message.substr(at + 9);
  size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0 || rest.substr(digits, 8) != " column ") return false;
  rest.remove_prefix(digits + 8);
  if (rest.empty()) return false;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  Result<surface::SurfaceIndex> parsed = surface::parseSurfaceIndex(json);
  if (!parsed) {
    if (!positioned(parsed.failure().message)) __builtin_trap();
    return 0;
  }
  StaticIndex restored = surface::restoreSurfaceIndex(*parsed);
  ModelGraph graph = buildModelGraph(restored);
  if (graph.modelsByLabel.size() > parsed->size()) __builtin_trap();
  std::string written = surface::writeSurfaceIndex(restored);
  Result<surface::SurfaceIndex> again = surface::parseSurfaceIndex(written);
  if (!again) __builtin_trap();
  return 0;
}
