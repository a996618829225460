// nativeInit over Django's own source (Debian package python3-django), once with the package
// directory as the workspace root and once laid out as an installed package (root above
// "django/"), checking entries that Django's sources imply.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/lifecycle.h"
#include "engine/native_state.h"

namespace ormsight::engine {
namespace {

namespace fs = std::filesystem;
const char* kDjango = "/usr/lib/python3/dist-packages/django";

const FieldEntry* entry(const NativeState& s, const std::string& label, const std::string& name) {
  auto it = s.graph.fieldsByModel.find(label);
  if (it == s.graph.fieldsByModel.end()) return nullptr;
  for (const FieldEntry* f : it->second) {
    if (f->name == name) return f;
  }
  return nullptr;
}

using Opt = std::optional<std::string>;

// django/contrib/auth/models.py: Group.permissions = ManyToManyField(Permission) without
// related_name; PermissionsMixin.groups and .user_permissions use related_name="user_set",
// related_query_name="user"; Permission.content_type = ForeignKey(ContentType).
void expectAuthEntries(const NativeState& s, const std::string& app) {
  const std::string permission = app + ".Permission", group = app + ".Group";
  const std::string mixin = app + ".PermissionsMixin", contentType = app + ".ContentType";

  const FieldEntry* groupSet = entry(s, permission, "group_set");
  ASSERT_NE(groupSet, nullptr);
  EXPECT_EQ(groupSet->fieldKind, "reverse_ManyToManyField");
  EXPECT_EQ(groupSet->relationDirection, RelationDirection::Reverse);
  EXPECT_EQ(groupSet->relatedModelLabel, Opt(group));
  EXPECT_EQ(groupSet->relatedName, std::nullopt);

  for (const std::string& target : {group, permission}) {
    SCOPED_TRACE(target);
    const FieldEntry* userSet = entry(s, target, "user_set");
    ASSERT_NE(userSet, nullptr);
    EXPECT_EQ(userSet->relatedName, Opt("user_set"));
    EXPECT_EQ(userSet->relatedQueryName, Opt("user"));
    EXPECT_EQ(userSet->declaredModelLabel, Opt(mixin));
    EXPECT_EQ(userSet->fieldKind, "reverse_ManyToManyField");
  }

  const FieldEntry* ct = entry(s, permission, "content_type");
  ASSERT_NE(ct, nullptr);
  EXPECT_EQ(ct->declaredModelLabel, Opt("ContentType"));
  EXPECT_EQ(ct->relatedModelLabel, Opt(contentType));
  ASSERT_NE(entry(s, contentType, "permission_set"), nullptr);

  const ModelNode& node = s.graph.modelsByLabel.at(permission);
  EXPECT_EQ(node.fieldNames, (std::vector<std::string>{"codename", "content_type", "name"}));
  EXPECT_EQ(node.reverseRelationNames, (std::vector<std::string>{"group_set", "user_set"}));
  std::set<std::string> edges;
  for (const FieldEntry* e : s.graph.fieldsByModel.at(permission)) {
    if (e->leadsToModel()) edges.insert(*e->relatedModelLabel + "/" + std::string(relationDirectionText(e->relationDirection.value_or(RelationDirection::Forward))));
  }
  EXPECT_EQ(edges, (std::set<std::string>{contentType + "/forward", group + "/reverse", mixin + "/reverse"}));

  // Meta.app_label = 'gis' in the GIS backends' models.
  EXPECT_EQ(s.graph.modelsByLabel.count("gis.PostGISSpatialRefSys"), 1u);
}

class DjangoSource : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kDjango)) GTEST_SKIP() << "python3-django is not installed";
    nativeDrop();
  }
  void TearDown() override { nativeDrop(); }
};

TEST_F(DjangoSource, PackageDirectoryAsRoot) {
  auto first = nativeInit(kDjango, false);
  ASSERT_TRUE(first.ok());
  EXPECT_GT(first->parsedFileCount, 800u);
  EXPECT_EQ(first->parseFailureCount, 0u);
  // Module names start at contrib..., so the app label of unlabelled models is "contrib", and
  // the absolute "from django.contrib... import" bindings name no module of this workspace:
  // nothing is expanded.
  EXPECT_EQ(first->expandedModelCount, 0u);
  EXPECT_GE(first->directModelCount, 16u);

  auto again = nativeInit(kDjango, true);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->modelCount, first->modelCount);
  EXPECT_EQ(again->fieldCount, first->fieldCount);
  EXPECT_EQ(again->edgeCount, first->edgeCount);
  EXPECT_EQ(again->parsedFileCount, first->parsedFileCount);

  auto checked = withSharedState([](const NativeState* s) {
    expectAuthEntries(*s, "contrib");
    return true;
  });
  ASSERT_TRUE(checked.ok());
}

TEST_F(DjangoSource, InstalledPackageLayout) {
  // The same sources below a root, as on sys.path: module names become django.contrib...
  fs::path root = fs::temp_directory_path() / ("ormsight-django-" + std::to_string(::getpid()));
  fs::remove_all(root);
  for (const auto& e : fs::recursive_directory_iterator(kDjango)) {
    if (!e.is_regular_file() || e.path().extension() != ".py") continue;
    fs::path dest = root / "django" / fs::relative(e.path(), kDjango);
    fs::create_directories(dest.parent_path());
    fs::copy_file(e.path(), dest);
  }
  auto direct = nativeInit(kDjango, false);
  ASSERT_TRUE(direct.ok());
  auto summary = nativeInit(root.string(), false);
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(summary->parsedFileCount, direct->parsedFileCount);
  EXPECT_EQ(summary->directModelCount, direct->directModelCount);
  // AbstractUser(AbstractBaseUser, PermissionsMixin) sees AbstractBaseUser imported from
  // django.contrib.auth.base_user; Session(AbstractBaseSession) likewise from
  // django.contrib.sessions.base_session. User(AbstractUser) is not: AbstractUser becomes a
  // model only while its own module is processed, which is not revisited.
  EXPECT_EQ(summary->expandedModelCount, 2u);

  auto checked = withSharedState([](const NativeState* s) {
    expectAuthEntries(*s, "django");
    const ModelNode& abstractUser = s->graph.modelsByLabel.at("django.AbstractUser");
    EXPECT_EQ(abstractUser.module, "django.contrib.auth.models");
    EXPECT_EQ(abstractUser.line, std::optional<uint32_t>(0));
    EXPECT_EQ(s->graph.modelsByLabel.count("django.Session"), 1u);
    EXPECT_EQ(s->graph.modelsByLabel.count("django.User"), 0u);
    return true;
  });
  ASSERT_TRUE(checked.ok());
  fs::remove_all(root);
}

}  // namespace
}  // namespace ormsight::engine
