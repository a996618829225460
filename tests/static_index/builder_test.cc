// parseModule on files and buildStaticIndex over file lists: module names from the root,
// files that yield nothing, list order, and Django's own contrib models as written.
#include "static_index/static_index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "static_index/facts_json.h"

namespace ormsight {
namespace {

// Checks the facts read from single Python files, then the index gathered from lists of them.
// Tests pass a root and a path to parseModule, using checked-in fixtures or bytes that ScratchDir
// writes to a temporary directory, and compare names, labels and positions. The later tests run
// buildStaticIndex, first on a short list with failing and repeated entries, then on an installed
// Django, where fieldsOf and candidate turn the index into values that are easy to compare.
const std::string kFixture = std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures/visitor";

// One file is parsed under two roots to show that names depend on the root. Under the fixture root
// the module is blog.models and the label blog.Post; one directory higher they become
// visitor.blog.models and visitor.Post, since the label starts with the first part of the module
// name. The file path stays the same.
TEST(ParseModule, ModuleNameFlagAndPathFromTheRoot) {
  const std::string path = kFixture + "/blog/models.py";
  auto facts = parseModule(kFixture, path);
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->moduleName, "blog.models");
  EXPECT_EQ(facts->filePath, path);
  EXPECT_FALSE(facts->isPackageInit);
  // Fatal, because the lines below index element 0.
  ASSERT_EQ(facts->modelCandidates.size(), 1u);
  EXPECT_EQ(facts->modelCandidates[0].label, "blog.Post");
  EXPECT_EQ(facts->modelCandidates[0].filePath, path);
  EXPECT_EQ(facts->modelCandidates[0].line, 4u);
  ASSERT_EQ(facts->methods.size(), 1u);
  EXPECT_EQ(facts->methods[0].kind, MethodKind::Property);
  EXPECT_EQ(facts->methods[0].line, 9u);

  // The same file seen from the fixtures directory: another module name and app label.
  auto wider = parseModule(std::string(ORMSIGHT_SOURCE_DIR) + "/tests/fixtures", path);
  ASSERT_TRUE(wider.has_value());
  EXPECT_EQ(wider->moduleName, "visitor.blog.models");
  EXPECT_EQ(wider->modelCandidates[0].label, "visitor.Post");
}

TEST(ParseModule, PackageInitResolvesRelativeImportsFromItself) {
  // The root carries a trailing slash here, which must not change the module name.
  auto facts = parseModule(kFixture + "/", kFixture + "/blog/__init__.py");
  ASSERT_TRUE(facts.has_value());
  EXPECT_EQ(facts->moduleName, "blog");
  EXPECT_TRUE(facts->isPackageInit);
  // In a package init one leading dot means the package itself, so the bindings name blog and
  // blog.models. The star binding adds nothing to definedSymbols. Matching a run of JSON text also
  // pins the order of the keys.
  const std::string json = moduleFactsJson(*facts);
  EXPECT_NE(json.find(R"("definedSymbols":["models"],)"
                      R"("symbolDefinitions":[],)"
                      R"("importBindings":[{"module":"blog","symbol":"models","alias":"models","isStar":false},)"
                      R"({"module":"blog.models","symbol":null,"alias":"*","isStar":true}],)"),
            std::string::npos)
      << json;
}

TEST(ParseModule, ByteOrderMarkAndNonAsciiColumns) {
  auto facts = parseModule(kFixture, kFixture + "/unicode.py");
  ASSERT_TRUE(facts.has_value());
  ASSERT_EQ(facts->modelCandidates.size(), 1u);
  EXPECT_EQ(facts->modelCandidates[0].label, "unicode.Caf\xC3\xA9");
  // The byte order mark takes three bytes but no column.
  EXPECT_EQ(facts->modelCandidates[0].column, 0u);
  ASSERT_EQ(facts->pendingFields.size(), 2u);
  EXPECT_EQ(facts->pendingFields[0].column, 4u);
  EXPECT_EQ(facts->pendingFields[1].name, "titre");
  EXPECT_EQ(facts->pendingFields[1].line, 2u);
  EXPECT_EQ(facts->pendingFields[1].column, 32u);  // characters, not bytes (34)
}

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so the template must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/ormsight_builder_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the path is returned. Binary mode keeps them exactly as given.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string dir_;
};

TEST_F(ScratchDir, FilesThatYieldNothing) {
  EXPECT_FALSE(parseModule(dir_, dir_ + "/missing.py").has_value());
  EXPECT_FALSE(parseModule(dir_, dir_).has_value());
  EXPECT_FALSE(parseModule(kFixture, kFixture + "/blog/broken.py").has_value());
  // A lone E9 byte is é in Latin-1 but not valid UTF-8, so even a comment containing it rejects
  // the file.
  EXPECT_FALSE(parseModule(dir_, write("latin1.py", "# caf\xE9\nx = 1\n")).has_value());
  // ED A0 80 would encode the surrogate U+D800, which UTF-8 forbids.
  EXPECT_FALSE(parseModule(dir_, write("surrogate.py", "x = '\xED\xA0\x80'\n")).has_value());
  EXPECT_TRUE(parseModule(dir_, write("utf8.py", "x = 'caf\xC3\xA9'\n")).has_value());

  // An empty file is a valid module: it yields facts with no names, unlike the failures above. Its
  // explicitAll is absent, which differs from an empty __all__.
  auto empty = parseModule(dir_, write("empty.py", ""));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->moduleName, "empty");
  EXPECT_FALSE(empty->explicitAll.has_value());
  EXPECT_TRUE(empty->definedSymbols.empty());
}

TEST_F(ScratchDir, FilePathTextIsUtf8EvenForRawBytePaths) {
  const std::string path = write("caf\xE9.py", "class A(models.Model): pass\n");
  auto facts = parseModule(dir_, path);
  ASSERT_TRUE(facts.has_value());
  // The file is opened by its raw name, but the stored text has U+FFFD (EF BF BD) in place of the
  // E9 byte. This path therefore no longer names the file on disk.
  EXPECT_EQ(facts->filePath, dir_ + "/caf\xEF\xBF\xBD.py");
  EXPECT_EQ(facts->moduleName, "caf\xEF\xBF\xBD");
  EXPECT_EQ(facts->modelCandidates[0].filePath, facts->filePath);
}

TEST(BuildStaticIndex, KeepsListOrderDropsFailuresAndCopiesCandidates) {
  const std::string models = kFixture + "/blog/models.py";
  const std::string init = kFixture + "/blog/__init__.py";
  const std::vector<std::string> files = {models, kFixture + "/blog/broken.py", init, models,
                                          kFixture + "/blog/missing.py"};
  // Five entries go in and three modules come out: broken.py and missing.py are dropped without
  // leaving a gap, and the repeated models.py is kept twice. Its candidate and its method are
  // therefore also counted twice.
  const StaticIndex index = buildStaticIndex(kFixture, files);
  ASSERT_EQ(index.modules.size(), 3u);
  EXPECT_EQ(index.modules[0].moduleName, "blog.models");
  EXPECT_EQ(index.modules[1].moduleName, "blog");
  EXPECT_EQ(index.modules[2].moduleName, "blog.models");
  ASSERT_EQ(index.modelCandidates.size(), 2u);
  EXPECT_EQ(index.modelCandidates[0].label, "blog.Post");
  EXPECT_EQ(index.modelCandidates[1].label, "blog.Post");
  ASSERT_EQ(index.methods.size(), 2u);
  EXPECT_EQ(index.methods[1].name, "upper");
  // Fields stay in each module's pendingFields at this stage, which is why fieldsOf reads them
  // there.
  EXPECT_TRUE(index.fields.empty());

  // One thread and the whole pool give the same document.
  const std::string pooled = staticIndexJson(index);
  EXPECT_EQ(staticIndexJson(buildStaticIndex(kFixture, files, 1)), pooled);
  EXPECT_NE(pooled.find(R"(,"fields":[],"modules":[{"moduleName":"blog.models",)"),
            std::string::npos);

  // An empty list still gives all four arrays, empty rather than null.
  EXPECT_EQ(staticIndexJson(buildStaticIndex(kFixture, {})),
            R"({"modelCandidates":[],"fields":[],"modules":[],"methods":[]})");
}

// ---- Django's own source (Debian python3-django) ---------------------------------------------

const std::string kDjangoContrib = "/usr/lib/python3/dist-packages/django/contrib";

std::vector<std::string> pythonFilesUnder(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && entry.path().extension() == ".py") {
      files.push_back(entry.path().string());
    }
  }
  // Directory iteration has no specified order; sorting makes the index order repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string opt(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string refKind(const std::optional<ModelRefKind>& k) { return k ? std::string(modelRefKindText(*k)) : "-"; }

// Renders each field of a model as name|kind|reference kind:value|related name|related query name,
// with "-" for an absent value, as in groups|ManyToManyField|name:Group|user_set|user. Order
// follows the module list and then pendingFields, so comparing the vectors checks order too.
std::vector<std::string> fieldsOf(const StaticIndex& index, const std::string& label) {
  std::vector<std::string> out;
  for (const ModuleFacts& m : index.modules) {
    for (const PendingField& p : m.pendingFields) {
      if (p.modelLabel != label) continue;
      out.push_back(p.name + "|" + p.fieldKind + "|" + refKind(p.relatedModelRefKind) + ":" +
                    opt(p.relatedModelRefValue) + "|" + opt(p.relatedName) + "|" +
                    opt(p.relatedQueryName));
    }
  }
  return out;
}

// Returns the first match or null. The pointer refers into `index`, so it is valid only while that
// index lives unchanged.
const ModelCandidate* candidate(const StaticIndex& index, const std::string& label) {
  for (const ModelCandidate& c : index.modelCandidates) {
    if (c.label == label) return &c;
  }
  return nullptr;
}

TEST(BuildStaticIndex, DjangoContribModelsAsWritten) {
  if (!std::filesystem::is_directory(kDjangoContrib)) {
    GTEST_SKIP() << "python3-django is not installed (scripts/setup.sh installs it)";
  }
  // Rooted at contrib/, module names are auth.models, admin.models, ..., so the app labels
  // from the module names are Django's own labels.
  const std::vector<std::string> files = pythonFilesUnder(kDjangoContrib);
  // Guards against a nearly empty installation, on which the count comparison below would prove
  // little.
  ASSERT_GT(files.size(), 300u);
  const StaticIndex index = buildStaticIndex(kDjangoContrib, files);
  EXPECT_EQ(index.modules.size(), files.size()) << "every file of Django parses";

  using V = std::vector<std::string>;
  const ModelCandidate* permission = candidate(index, "auth.Permission");
  ASSERT_NE(permission, nullptr);
  EXPECT_EQ(permission->module, "auth.models");
  EXPECT_EQ(permission->filePath, kDjangoContrib + "/auth/models.py");
  EXPECT_FALSE(permission->isAbstract);
  EXPECT_EQ(fieldsOf(index, "auth.Permission"),
            (V{"name|CharField|-:-|-|-", "content_type|ForeignKey|name:ContentType|-|-",
               "codename|CharField|-:-|-|-"}));

  EXPECT_EQ(fieldsOf(index, "auth.Group"),
            (V{"name|CharField|-:-|-|-", "permissions|ManyToManyField|name:Permission|-|-"}));

  const ModelCandidate* mixin = candidate(index, "auth.PermissionsMixin");
  ASSERT_NE(mixin, nullptr);
  EXPECT_TRUE(mixin->isAbstract);
  EXPECT_EQ(fieldsOf(index, "auth.PermissionsMixin"),
            (V{"is_superuser|BooleanField|-:-|-|-",
               "groups|ManyToManyField|name:Group|user_set|user",
               "user_permissions|ManyToManyField|name:Permission|user_set|user"}));
  // Subclasses of project bases are left to the resolver.
  EXPECT_EQ(candidate(index, "auth.AbstractUser"), nullptr);
  EXPECT_EQ(candidate(index, "auth.User"), nullptr);

  // A field named app_label in the model body is a field, not an app label.
  EXPECT_EQ(fieldsOf(index, "contenttypes.ContentType"),
            (V{"app_label|CharField|-:-|-|-", "model|CharField|-:-|-|-"}));

  // References keep the text of the source: the user field holds settings.AUTH_USER_MODEL, not the
  // model that setting selects.
  EXPECT_EQ(fieldsOf(index, "admin.LogEntry"),
            (V{"action_time|DateTimeField|-:-|-|-",
               "user|ForeignKey|name:settings.AUTH_USER_MODEL|-|-",
               "content_type|ForeignKey|name:ContentType|-|-", "object_id|TextField|-:-|-|-",
               "object_repr|CharField|-:-|-|-", "action_flag|PositiveSmallIntegerField|-:-|-|-",
               "change_message|TextField|-:-|-|-"}));

  EXPECT_EQ(fieldsOf(index, "redirects.Redirect").front(), "site|ForeignKey|name:Site|-|-");
  EXPECT_NE(candidate(index, "gis.PostGISGeometryColumns"), nullptr);

  // Starts false, so the check fails both when the method is absent and when it is found with
  // another kind.
  bool contentTypeName = false;
  for (const ModelMethod& m : index.methods) {
    if (m.modelLabel == "contenttypes.ContentType" && m.name == "name") {
      contentTypeName = m.kind == MethodKind::Property;
    }
  }
  EXPECT_TRUE(contentTypeName);
}

}  // namespace
}  // namespace ormsight
