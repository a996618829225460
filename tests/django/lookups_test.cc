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

  size_t checked = 0, silent = 0;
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
      // Not known (an array element's class is not read): silent, which agrees with either.
      if (ours.failure == LookupFailure::NotKnown) {
        ++silent;
        continue;
      }
      if (ours.valid != (verdict[i] == "1")) {
        report += "  " + label + " " + names[i] + "(" + path + "): Django " + (verdict[i] == "1" ? "accepts" : "refuses") +
                  ", ours " + (ours.valid ? "accepts" : "refuses (" + ours.reason + ")") + "\n";
      }
    }
  }
  ASSERT_GE(checked, atLeast) << "Django did not answer: is python3-django installed?";
  EXPECT_TRUE(report.empty()) << "verdicts differing from Django's:\n" << report;
  EXPECT_LE(silent * 20, checked) << silent << " of " << checked << " paths left unjudged";
}

TEST(DjangoLookups, AtlasLookupTableMatchesDjango) { compareVerdicts("atlas", "config.settings", 400); }

// Paths through models built on library bases: tree fields of mptt, taggit's manager and its
// generic relation, polymorphic children, model-utils' timestamps, treebeard's path fields.
TEST(DjangoLookups, ShelfLookupTableMatchesDjango) { compareVerdicts("shelf", "shelf.settings", 90); }

// Paths through PostgreSQL's field classes: array lengths, elements and slices, hstore keys.
TEST(DjangoLookups, PostgresFieldLookupTableMatchesDjango) { compareVerdicts("pgfields", "pgfields.settings", 120); }

// What is not known is never refused, and what is known still is. A registry made by hand:
// shop.Store has a field of unknown kind (`fancy`) beside known ones, a field whose class
// decides its lookups in code (`geo`), and shop.Item has a base that is not found.
TEST(DjangoLookups, UnknownNamesAreNeitherAcceptedNorRefused) {
  DjangoRegistry registry;
  auto field = [&](std::string_view name, std::string_view cls, FieldKnowledge knowledge = FieldKnowledge::Known) {
    DjangoField f;
    f.name = f.attname = registry.intern(name);
    f.fieldClass = f.djangoClass = f.internalType = registry.intern(cls);
    f.knowledge = knowledge;
    return f;
  };
  DjangoModel item;
  item.label = "shop.Item";
  item.objectName = "Item";
  item.pk = "id";
  item.fieldSet = NameSet::Open;
  item.fields = {field("id", "AutoField"), field("title", "CharField")};
  DjangoModel store;
  store.label = "shop.Store";
  store.objectName = "Store";
  store.pk = "id";
  store.fields = {field("id", "AutoField"), field("name", "CharField"), field("fancy", "", FieldKnowledge::Unknown),
                  field("geo", "CharField", FieldKnowledge::LookupsOpen)};
  registry.models = {};
  registry.models.push_back(std::move(item));
  registry.models.push_back(std::move(store));
  registry.openReverseNames = {"item", "item_set"};
  const std::vector<LookupRegistration> none;
  DjangoLookups lookups(registry, none);

  enum Want { Valid, Refused, NotKnown };
  const struct {
    const char* label;
    const char* path;
    LookupMethod method;
    Want want;
  } cases[] = {
      {"shop.Store", "fancy", LookupMethod::Filter, Valid},
      {"shop.Store", "fancy", LookupMethod::OrderBy, Valid},
      {"shop.Store", "fancy__icontains", LookupMethod::Filter, NotKnown},
      {"shop.Store", "fancy__name__x", LookupMethod::Values, NotKnown},
      {"shop.Store", "fancy_id", LookupMethod::Filter, NotKnown},
      {"shop.Store", "fancy", LookupMethod::SelectRelated, NotKnown},
      {"shop.Store", "item__title", LookupMethod::Filter, NotKnown},
      {"shop.Store", "nam", LookupMethod::Filter, Refused},
      {"shop.Store", "name__icontain", LookupMethod::Filter, Refused},
      {"shop.Store", "name__year", LookupMethod::Filter, Refused},
      {"shop.Store", "geo__distance_lte", LookupMethod::Filter, NotKnown},
      {"shop.Store", "geo__icontains", LookupMethod::Filter, Valid},
      {"shop.Item", "extra__gt", LookupMethod::Filter, NotKnown},
      {"shop.Item", "extra", LookupMethod::OrderBy, NotKnown},
      {"shop.Item", "title__icontain", LookupMethod::Filter, Refused},
      {"shop.Item", "title", LookupMethod::Values, Valid},
  };
  for (const auto& c : cases) {
    LookupVerdict v = lookups.judge(c.label, c.path, c.method);
    Want got = v.valid ? Valid : v.failure == LookupFailure::NotKnown ? NotKnown : Refused;
    EXPECT_EQ(got, c.want) << c.label << " " << c.path << " (" << static_cast<int>(c.method) << "): " << v.reason;
  }
}

}  // namespace
}  // namespace ormsight::django
