// Lookup paths judged statically against Django's own verdicts: for every path of the
// fixture's table, whether filter(), order_by() and values() accept it.
#include "django/django_analysis.h"
#include "django/lookups.h"

#include <gtest/gtest.h>

#include "django_oracle.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/module_name.h"
#include "discovery/source_snapshot.h"

namespace ormsight::django {
namespace {

using namespace testing;


// For every path of a fixture's table, Django's verdicts in filter(), order_by(), values() and
// select_related()
// against ours; returns how many were checked.
void compareVerdicts(const std::string& fixture, const std::string& settings, size_t atLeast) {
  const std::string root = kSource + "/tests/fixtures/django/" + fixture;
  std::istringstream django(askDjango("--verdicts " +
                                       root + " " + settings + " " + kSource + "/tests/fixtures/django/" + fixture +
                                       "_lookups.json"));
  std::unique_ptr<DjangoAnalysis> analysis = analyseDjango(root, pythonFiles(root), {"/usr/lib/python3/dist-packages"});
  const DjangoRegistry& registry = analysis->registry;
  DjangoLookups lookups(registry, analysis->lookupRegistrations);

  size_t checked = 0;
  std::string report;
  for (std::string line; std::getline(django, line);) {
    std::istringstream fields(line);
    std::string label, path, verdict[4];
    std::getline(fields, label, '\t');
    std::getline(fields, path, '\t');
    for (std::string& v : verdict) std::getline(fields, v, '\t');
    const LookupMethod methods[4] = {LookupMethod::Filter, LookupMethod::OrderBy, LookupMethod::Values,
                                     LookupMethod::SelectRelated};
    const char* names[4] = {"filter", "order_by", "values", "select_related"};
    for (int i = 0; i < 4; ++i) {
      ASSERT_NE(verdict[i], "?") << "Django accepted no value for " << label << " " << path;
      LookupVerdict ours = lookups.judge(label, path, methods[i]);
      ++checked;
      if (ours.valid != (verdict[i] == "1")) {
        report += "  " + label + " " + names[i] + "(" + path + "): Django " + (verdict[i] == "1" ? "accepts" : "refuses") +
                  ", ours " + (ours.valid ? "accepts" : "refuses (" + ours.reason + ")") + "\n";
      }
    }
  }
  ASSERT_GE(checked, atLeast) << "Django did not answer: is python3-django installed?";
  EXPECT_TRUE(report.empty()) << "verdicts differing from Django's:\n" << report;
}

TEST(DjangoLookups, AtlasLookupTableMatchesDjango) { compareVerdicts("atlas", "config.settings", 400); }

// Paths through models built on library bases: tree fields of mptt, taggit's manager and its
// generic relation, polymorphic children, model-utils' timestamps, treebeard's path fields.
TEST(DjangoLookups, ShelfLookupTableMatchesDjango) { compareVerdicts("shelf", "shelf.settings", 90); }

}  // namespace
}  // namespace ormsight::django
