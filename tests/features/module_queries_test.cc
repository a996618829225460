// The module and export-origin queries over a state: the export tables they build belong to
// the state they were asked about.
#include "features/module_queries.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/lifecycle.h"

namespace ormsight {
namespace {

const std::string kRoot = std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/export_origins";

TEST(ModuleQueries, ExportTablesAreDerivedDataOfTheirState) {
  engine::RebuiltState built = engine::rebuildFromSources(kRoot);
  engine::NativeState& state = *built.state;
  const std::string origin = resolveExportOriginJson(state, "chain.c", "X");
  EXPECT_NE(origin.find(R"("resolutionKind":"star_import")"), std::string::npos) << origin;
  EXPECT_GT(exportTableCacheOf(state).tableCount(), 0u);
  EXPECT_NE(resolveModuleJson(state, "chain.a").find(R"("resolved":true)"), std::string::npos);

  // Another state (here a copy, as a replaced state would be) has tables of its own.
  engine::NativeState copy = state;
  EXPECT_EQ(exportTableCacheOf(copy).tableCount(), 0u);
  EXPECT_EQ(resolveExportOriginJson(copy, "chain.c", "X"), origin);

  // What a merge does: the state's derived data is reset and built again on the next query.
  state.derived.reset();
  EXPECT_EQ(exportTableCacheOf(state).tableCount(), 0u);
  EXPECT_EQ(resolveExportOriginJson(state, "chain.c", "X"), origin);
}

// A state without module facts (restored from a surface index) answers null and makes no cache.
TEST(ModuleQueries, StateWithoutModulesAnswersNull) {
  engine::NativeState restored;
  EXPECT_EQ(resolveModuleJson(restored, "chain.a"), "null");
  EXPECT_EQ(resolveExportOriginJson(restored, "chain.c", "X"), "null");
  EXPECT_FALSE(restored.derived.holds<ExportTableCache>());
}

}  // namespace
}  // namespace ormsight
