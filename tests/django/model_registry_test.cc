// The models and fields of the fixture project, computed statically, against Django's own
// registry of the same project: every visible field of every model, with its attribute name,
// class, the Django class it derives from, internal type, primary key flag, cardinality,
// related model and reverse accessor.
#include "django/django_analysis.h"
#include "django/model_registry.h"
#include "django/static_index_view.h"
#include "static_index/model_graph.h"

#include <gtest/gtest.h>

#include "django_oracle.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "discovery/module_name.h"
#include "discovery/source_snapshot.h"

namespace ormsight::django {
namespace {

using namespace testing;


const char* cardinalityText(Cardinality c) {
  switch (c) {
    case Cardinality::ManyToOne: return "many_to_one";
    case Cardinality::OneToOne: return "one_to_one";
    case Cardinality::ManyToMany: return "many_to_many";
    case Cardinality::OneToMany: return "one_to_many";
    case Cardinality::None: return "-";
  }
  return "-";
}

std::string orDash(std::string_view s) { return s.empty() ? "-" : std::string(s); }

struct Project {
  std::string root;
  std::string settings;
};

// Django's lines and ours: every field of every model, the auto-created many-to-many tables
// and the hidden relations ("+" related names, the tables' own keys) included.
void compareWithDjango(const Project& project) {
  std::istringstream django(askDjango("--fields " +
                                       project.root + " " + project.settings));
  std::vector<std::string> expected;
  for (std::string line; std::getline(django, line);) expected.push_back(line);
  ASSERT_FALSE(expected.empty()) << "Django did not answer: is python3-django installed?";

  std::unique_ptr<DjangoAnalysis> analysis = analyseDjango(project.root, pythonFiles(project.root), {kDistPackages});
  const DjangoRegistry& registry = analysis->registry;

  std::vector<std::string> got;
  for (const DjangoModel& m : registry.models) {
    for (const DjangoField& f : m.fields) {
      std::ostringstream line;
      line << m.label << '\t' << f.name << '\t' << orDash(f.isReverse ? "" : f.attname) << '\t' << f.fieldClass << '\t'
           << f.djangoClass << '\t' << orDash(f.internalType) << '\t' << (f.primaryKey ? 1 : 0) << '\t'
           << cardinalityText(f.cardinality) << '\t' << orDash(f.relatedModel) << '\t' << orDash(f.accessorName)
           << '\t' << (f.hidden ? 1 : 0);
      got.push_back(line.str());
    }
  }
  std::sort(got.begin(), got.end());
  std::vector<std::string> missing, extra;
  std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
  std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
  std::string report;
  for (const std::string& l : missing) report += "  Django only: " + l + "\n";
  for (const std::string& l : extra) report += "  ours only:   " + l + "\n";
  EXPECT_TRUE(report.empty()) << project.root << ": " << missing.size() << " of " << expected.size()
                              << " fields differ\n" << report;
  for (const std::string& p : registry.problems) ADD_FAILURE() << "problem reported: " << p;

  std::string expectedManagers = askDjango("--managers " +
                                            project.root + " " + project.settings);
  std::ostringstream gotManagers;
  for (const DjangoModel& m : registry.models) {
    if (m.autoCreated) continue;  // Django lists the managers of declared models only here
    for (const DjangoManager& d : m.managers) gotManagers << m.label << '\t' << d.name << '\t' << d.isDefault << '\n';
  }
  EXPECT_EQ(gotManagers.str(), expectedManagers);
}

TEST(DjangoRegistry, AtlasFixtureMatchesDjango) {
  compareWithDjango({kSource + "/tests/fixtures/django/atlas", "config.settings"});
}

// PostgreSQL's field classes are Django's own but live outside its models package; the
// fixture holds no lookups, as sqlite cannot create their columns.
TEST(DjangoRegistry, PostgresFieldClassesMatchDjango) {
  compareWithDjango({kSource + "/tests/fixtures/django/pgfields", "pgfields.settings"});
}

DjangoRegistry atlasRegistry() {
  const std::string root = kSource + "/tests/fixtures/django/atlas";
  std::unique_ptr<DjangoAnalysis> analysis = analyseDjango(root, pythonFiles(root), {kDistPackages});
  return std::move(analysis->registry);
}

const DjangoManager* managerOf(const DjangoRegistry& r, std::string_view label, std::string_view name) {
  for (const DjangoModel& m : r.models) {
    if (m.label != label) continue;
    for (const DjangoManager& d : m.managers) {
      if (d.name == name) return &d;
    }
  }
  return nullptr;
}

std::string methodList(const DjangoManager& d) {
  std::string out;
  for (const DjangoMethod& m : d.methods) out += m.name + m.signature + (m.docstring.empty() ? "" : " \"" + m.docstring + "\"") + ";";
  return out;
}

// Custom managers and querysets: as_manager, from_queryset bound to a name, a Manager
// subclass inherited from an abstract base, and Django's UserManager reached through the
// library's AbstractUser. Their own methods are offered, with signatures and docstrings.
TEST(DjangoRegistry, ManagersCarryTheirQuerysetsAndMethods) {
  DjangoRegistry r = atlasRegistry();
  const DjangoManager* products = managerOf(r, "shop_catalog.Product", "objects");
  ASSERT_TRUE(products);
  EXPECT_EQ(products->managerClass, "django.db.models.Manager");
  EXPECT_EQ(products->querySetClass, "catalog.queries.ProductQuerySet");
  EXPECT_EQ(methodList(*products), "in_stock(self) \"Products with at least one unit left.\";cheaper_than(self, amount);");

  const DjangoManager* orders = managerOf(r, "orders.PriorityOrder", "objects");
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->querySetClass, "commerce.orders.models.OrderQuerySet");
  EXPECT_EQ(methodList(*orders), "open(self);");

  const DjangoManager* published = managerOf(r, "orders.Order", "published");
  ASSERT_TRUE(published);
  EXPECT_EQ(published->managerClass, "common.models.PublishedManager");
  EXPECT_EQ(methodList(*published), "published(self) \"Only what is out.\";");
  EXPECT_FALSE(published->isDefault);

  const DjangoManager* users = managerOf(r, "accounts.Member", "objects");
  ASSERT_TRUE(users);
  EXPECT_EQ(users->managerClass, "django.contrib.auth.models.UserManager");
  EXPECT_NE(methodList(*users).find("create_superuser(self, username, email=None, password=None, **extra_fields)"),
            std::string::npos) << methodList(*users);
}

// The analysis as the records every query reads: models under Django's labels, fields with
// their Django kinds, reverse relations under their query names with the accessor beside them,
// and a model graph built from them as for the other analysis.
TEST(DjangoRegistry, StaticIndexViewFeedsTheModelGraph) {
  const std::string root = kSource + "/tests/fixtures/django/atlas";
  std::unique_ptr<DjangoAnalysis> analysis = analyseDjango(root, pythonFiles(root), {kDistPackages});
  size_t models = analysis->registry.models.size();
  StaticIndex index = takeStaticIndex(*analysis);
  EXPECT_EQ(index.modelCandidates.size(), models);
  EXPECT_FALSE(index.modules.empty());
  ModelGraph graph = buildModelGraph(index);

  auto entry = [&](std::string_view label, std::string_view name) -> const FieldEntry* {
    auto it = graph.fieldsByModel.find(label);
    if (it == graph.fieldsByModel.end()) return nullptr;
    for (const FieldEntry* f : it->second) {
      if (f->name == name) return f;
    }
    return nullptr;
  };
  const FieldEntry* category = entry("shop_catalog.Product", "category");
  ASSERT_TRUE(category);
  EXPECT_EQ(category->fieldKind, "ForeignKey");
  EXPECT_EQ(category->relatedModelLabel.value_or(""), "shop_catalog.Category");
  const FieldEntry* owned = entry("accounts.Member", "product_owner");
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->relationDirection, RelationDirection::Reverse);
  EXPECT_EQ(owned->relatedName.value_or(""), "shop_catalog_product_owned");
  EXPECT_EQ(owned->relatedModelLabel.value_or(""), "shop_catalog.Product");
  EXPECT_TRUE(entry("orders.PriorityOrder", "order_ptr"));
  EXPECT_TRUE(entry("library.Shelf", "code"));
  EXPECT_FALSE(entry("library.Shelf", "id"));
  EXPECT_FALSE(entry("shop_catalog.Product", "orderline"));  // related_name="+": hidden
  EXPECT_TRUE(graph.modelsByLabel.count("auth.Group"));
  EXPECT_FALSE(graph.modelsByLabel.count("auth.User"));  // swapped for accounts.Member
  EXPECT_GT(graph.edgeCount(), 20u);
}

// Models on the bases of installed libraries, read from the libraries' own source.
TEST(DjangoRegistry, LibraryBasesMatchDjango) {
  compareWithDjango({kSource + "/tests/fixtures/django/shelf", "shelf.settings"});
}

}  // namespace
}  // namespace ormsight::django
