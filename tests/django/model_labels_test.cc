// Models under Django's own labels: the workspace's models of the fixture project, labelled
// from the installed apps read statically, against the labels Django registers for them.
#include "django/model_labels.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "discovery/module_name.h"
#include "discovery/source_snapshot.h"
#include "static_index/resolver/resolver.h"
#include "static_index/static_index_builder.h"

namespace ormsight::django {
namespace {

const std::string kSource = ORMSIGHT_SOURCE_DIR;
const std::string kProject = kSource + "/tests/fixtures/django/atlas";

std::string runCommand(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  EXPECT_EQ(::pclose(p), 0) << command;
  return out;
}

TEST(ModelLabels, WorkspaceModelsGetDjangoLabels) {
  // label <tab> module, for every model Django registers; the workspace's are checked.
  std::istringstream django(runCommand("/usr/bin/python3 " + kSource + "/tests/django/django_registry.py --models " +
                                       kProject + " config.settings"));
  std::set<std::string> expected;
  for (std::string line; std::getline(django, line);) {
    if (line.rfind("auth.", 0) != 0 && line.rfind("contenttypes.", 0) != 0) expected.insert(line);
  }
  ASSERT_EQ(expected.size(), 12u) << "Django did not answer: is python3-django installed?";

  std::vector<std::string> relative, files;
  for (const auto& e : takeSourceSnapshot(kProject, {}).entries) {
    relative.push_back(e.relativePath);
    files.push_back(joinRootPath(kProject, e.relativePath));
  }
  StaticIndex index = buildStaticIndex(kProject, files);
  resolveStaticIndex(index);
  AppRegistry registry = readAppRegistry({kProject, relative, {"/usr/lib/python3/dist-packages"}});
  LabelOutcome outcome = applyAppLabels(index, registry);

  std::set<std::string> got;
  for (const ModelCandidate& c : index.modelCandidates) {
    if (!c.isAbstract) got.insert(c.label + "\t" + c.module);
  }
  // What the class-body rules do not find as models at all is left to the inheritance and
  // library passes: Member derives from Django's AbstractUser (a library class), the others
  // derive through a chain of two workspace classes. Every model that is found has Django's
  // label, and the set of those not found may only shrink.
  std::set<std::string> missing;
  for (const std::string& e : expected) {
    if (!got.count(e)) missing.insert(e);
  }
  EXPECT_EQ(missing, (std::set<std::string>{"accounts.Member\taccounts.models",
                                            "orders.ArchivedOrder\tcommerce.orders.models",
                                            "orders.PriorityOrder\tcommerce.orders.models",
                                            "shop_catalog.Product\tcatalog.models"}));
  for (const std::string& g : got) EXPECT_TRUE(expected.count(g)) << "not a Django model: " << g;
  EXPECT_TRUE(outcome.outsideApps.empty());

  // Every record that names a model follows the new labels.
  std::set<std::string> labels;
  for (const ModelCandidate& c : index.modelCandidates) labels.insert(c.label);
  for (const ModuleFacts& m : index.modules) {
    for (const PendingField& f : m.pendingFields) EXPECT_TRUE(labels.count(f.modelLabel)) << f.modelLabel;
    for (const ModelCandidate& c : m.modelCandidates) EXPECT_TRUE(labels.count(c.label)) << c.label;
  }
}

TEST(ModelLabels, ExplicitAppLabelWinsAndModelsOutsideAppsAreReported) {
  StaticIndex index;
  ModuleFacts m;
  m.moduleName = "misc.models";
  m.filePath = "/w/misc/models.py";
  auto candidate = [&](const char* name, bool explicitLabel, bool abstract) {
    ModelCandidate c;
    c.objectName = name;
    c.appLabel = explicitLabel ? "library" : "misc";
    c.label = c.appLabel + "." + name;
    c.module = m.moduleName;
    c.filePath = m.filePath;
    c.hasExplicitAppLabel = explicitLabel;
    c.isAbstract = abstract;
    return c;
  };
  m.modelCandidates = {candidate("Labelled", true, false), candidate("Stray", false, false),
                       candidate("Base", false, true)};
  index.modelCandidates = m.modelCandidates;
  index.modules.push_back(m);
  AppRegistry registry;
  registry.apps.push_back({"shop", "shop", "", "", "/w/shop"});
  registry.apps.push_back({"mis", "mis", "", "", "/w/mis"});  // a prefix of the path, not its directory
  LabelOutcome outcome = applyAppLabels(index, registry);
  EXPECT_EQ(index.modelCandidates[0].label, "library.Labelled");
  EXPECT_EQ(index.modelCandidates[1].label, "misc.Stray");
  EXPECT_EQ(outcome.outsideApps, (std::vector<std::string>{"misc.models.Stray"}));
}

}  // namespace
}  // namespace ormsight::django
