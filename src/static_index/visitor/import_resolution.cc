/*
 * Splits the importing module's name into segments, drops as many from the end as the dots demand,
 * then appends the written segments and joins them.
 */
#include "static_index/visitor/import_resolution.h"

#include <vector>

namespace ormsight {

namespace {

// Empty segments are skipped, so an empty text adds nothing.
void appendPieces(std::string_view dotted, std::vector<std::string_view>& out) {
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string_view::npos) dot = dotted.size();
    if (dot > start) out.push_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

std::optional<std::string> resolveImportSource(std::string_view currentModule,
                                               bool isPackageInit, uint32_t level,
                                               std::string_view written) {
  if (level == 0) return std::string(written);

  std::vector<std::string_view> pieces;
  appendPieces(currentModule, pieces);
  if (!isPackageInit && !pieces.empty()) pieces.pop_back();
  // Level is at least 1 here, so this cannot wrap. From "shop.api.views", `..models` leaves shop
  // and api, climbs 1 and gives "shop.models"; four dots would climb 3 of 2 and give nothing.
  const uint32_t climb = level - 1;
  if (pieces.size() < climb) return std::nullopt;
  pieces.resize(pieces.size() - climb);
  appendPieces(written, pieces);
  if (pieces.empty()) return std::nullopt;

  std::string out;
  for (std::string_view piece : pieces) {
    if (!out.empty()) out.push_back('.');
    out.append(piece);
  }
  return out;
}

}  // namespace ormsight
