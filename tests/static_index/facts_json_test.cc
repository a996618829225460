// The JSON form of module facts and the static index: key order, null for absent values,
// the two-element array forms and string escaping, checked against whole documents.
#include "static_index/facts_json.h"

#include <gtest/gtest.h>

namespace ormsight {
namespace {

// Builds one set of module facts by hand and compares the text that moduleFactsJson and
// staticIndexJson produce with literals, byte for byte, so key order and the absence of blanks are
// fixed too. The sample, its expected text and the fragments in the static index test describe the
// same records, so a changed value has to be changed wherever it is repeated. The static index
// test nests the whole sample text as its single module. The remaining checks start from
// default-constructed values to pin down empty lists, null and escaping.
ModuleFacts sampleFacts() {
  ModuleFacts f;
  f.moduleName = "blog.models";
  f.filePath = "/w/blog/models.py";
  f.isPackageInit = false;
  f.definedSymbols = {"Post", "models"};
  // Gives a line and column but no path; the expected object for this entry also has a filePath,
  // equal to that of the module.
  f.symbolDefinitions = {{"Post", {3, 0}}};
  // The star binding has no symbol, which must come out as null and not as an empty string.
  f.importBindings = {{"django.db", std::string("models"), "models", false},
                      {"x", std::nullopt, "*", true}};
  f.explicitAll = std::vector<std::string>{"Post"};
  ModelCandidate c;
  c.appLabel = "blog";
  c.objectName = "Post";
  c.label = "blog.Post";
  c.module = "blog.models";
  c.filePath = "/w/blog/models.py";
  c.line = 3;
  c.column = 0;
  c.isAbstract = true;
  // The empty reference must stay in the list as "", neither dropped nor turned into null.
  c.baseClassRefs = {"models.Model", ""};
  c.source = RecordSource::Static;
  f.modelCandidates = {c};
  // Neither module nor path is set on the pending field, yet its expected object has modelModule
  // and filePath, with the values of the enclosing facts.
  PendingField p;
  p.modelLabel = "blog.Post";
  p.appLabel = "blog";
  p.name = "author";
  p.line = 4;
  p.column = 4;
  p.fieldCallRef = "models.ForeignKey";
  p.fieldKind = "ForeignKey";
  p.isRelation = true;
  p.relatedModelRefKind = ModelRefKind::String;
  p.relatedModelRefValue = "auth.User";
  p.relatedName = "posts";
  f.pendingFields = {p};
  // A class without bases keeps its entry: Meta becomes ["Meta",[]].
  f.classBaseRefs = {{"Post", {"models.Model", ""}}, {"Meta", {}}};
  f.fieldClassNames = {};
  f.fieldAliases = {{"FK", "ForeignKey"}};
  ModelMethod m;
  m.modelLabel = "blog.Post";
  m.name = "title_upper";
  m.filePath = "/w/blog/models.py";
  m.line = 7;
  m.column = 4;
  m.kind = MethodKind::Property;
  f.methods = {m};
  return f;
}

// Adjacent raw literals join without a separator, so the commas at the ends of the pieces are part
// of the document.
constexpr const char* kSampleJson =
    R"({"moduleName":"blog.models","filePath":"/w/blog/models.py","isPackageInit":false,)"
    R"("definedSymbols":["Post","models"],)"
    R"("symbolDefinitions":[["Post",{"filePath":"/w/blog/models.py","line":3,"column":0}]],)"
    R"("importBindings":[{"module":"django.db","symbol":"models","alias":"models","isStar":false},)"
    R"({"module":"x","symbol":null,"alias":"*","isStar":true}],)"
    R"("explicitAll":["Post"],)"
    R"("modelCandidates":[{"appLabel":"blog","objectName":"Post","label":"blog.Post",)"
    R"("module":"blog.models","filePath":"/w/blog/models.py","line":3,"column":0,)"
    R"("isAbstract":true,"baseClassRefs":["models.Model",""],"source":"static"}],)"
    R"("pendingFields":[{"modelLabel":"blog.Post","modelModule":"blog.models","appLabel":"blog",)"
    R"("name":"author","filePath":"/w/blog/models.py","line":4,"column":4,)"
    R"("fieldCallRef":"models.ForeignKey","fieldKind":"ForeignKey","isRelation":true,)"
    R"("relatedModelRefKind":"string","relatedModelRefValue":"auth.User","relatedName":"posts",)"
    R"("relatedQueryName":null}],)"
    R"("classBaseRefs":[["Post",["models.Model",""]],["Meta",[]]],)"
    R"("fieldClassNames":[],)"
    R"("fieldAliases":[["FK","ForeignKey"]],)"
    R"("methods":[{"modelLabel":"blog.Post","name":"title_upper","filePath":"/w/blog/models.py",)"
    R"("line":7,"column":4,"kind":"property","returnAnnotation":null}]})";

TEST(FactsJson, ModuleFactsKeyOrderAndEncodings) {
  EXPECT_EQ(moduleFactsJson(sampleFacts()), kSampleJson);
}

TEST(FactsJson, EmptyFactsHaveEmptyListsAndNullAll) {
  ModuleFacts f;
  f.moduleName = "";
  f.filePath = "__init__.py";
  f.isPackageInit = true;
  EXPECT_EQ(moduleFactsJson(f),
            R"({"moduleName":"","filePath":"__init__.py","isPackageInit":true,)"
            R"("definedSymbols":[],"symbolDefinitions":[],"importBindings":[],"explicitAll":null,)"
            R"("modelCandidates":[],"pendingFields":[],"classBaseRefs":[],"fieldClassNames":[],)"
            R"("fieldAliases":[],"methods":[]})");
  // A list that is set but empty differs from one that is unset: [] here, null above.
  f.explicitAll = std::vector<std::string>{};
  EXPECT_NE(moduleFactsJson(f).find(R"("explicitAll":[],)"), std::string::npos);
}

TEST(FactsJson, StaticIndexOrderAndFieldEntries) {
  StaticIndex empty;
  EXPECT_EQ(staticIndexJson(empty), R"({"modelCandidates":[],"fields":[],"modules":[],"methods":[]})");

  StaticIndex index;
  ModuleFacts f = sampleFacts();
  index.modelCandidates = f.modelCandidates;
  index.methods = f.methods;
  index.modules = {f};
  // relatedQueryName is left unset and must be written as null, just like the explicitly cleared
  // declaredModelLabel.
  FieldEntry e;
  e.modelLabel = "auth.User";
  e.name = "posts";
  e.filePath = "/w/blog/models.py";
  e.line = 4;
  e.column = 4;
  e.fieldKind = "ForeignKey";
  e.isRelation = true;
  e.relationDirection = RelationDirection::Reverse;
  e.relatedModelLabel = "blog.Post";
  e.declaredModelLabel = std::nullopt;
  e.relatedName = "posts";
  e.source = RecordSource::Static;
  index.fields = {e};
  const std::string json = staticIndexJson(index);
  // The candidate appears twice in the result, at the top level and inside its module, so its text
  // is needed apart from kSampleJson.
  const std::string candidates = R"([{"appLabel":"blog","objectName":"Post","label":"blog.Post",)"
                                 R"("module":"blog.models","filePath":"/w/blog/models.py","line":3,)"
                                 R"("column":0,"isAbstract":true,"baseClassRefs":["models.Model",""],)"
                                 R"("source":"static"}])";
  const std::string methods = R"([{"modelLabel":"blog.Post","name":"title_upper",)"
                              R"("filePath":"/w/blog/models.py","line":7,"column":4,)"
                              R"("kind":"property","returnAnnotation":null}])";
  EXPECT_EQ(json, R"({"modelCandidates":)" + candidates +
                      R"(,"fields":[{"modelLabel":"auth.User","name":"posts",)"
                      R"("filePath":"/w/blog/models.py","line":4,"column":4,"fieldKind":"ForeignKey",)"
                      R"("isRelation":true,"relationDirection":"reverse","relatedModelLabel":"blog.Post",)"
                      R"("declaredModelLabel":null,"relatedName":"posts","relatedQueryName":null,)"
                      R"("source":"static"}],"modules":[)" +
                      kSampleJson + R"(],"methods":)" + methods + "}");
}

TEST(FactsJson, TextsEscapedOnlyWhereRequired) {
  ModuleFacts f;
  f.moduleName = "caf\xC3\xA9.mod\xE2\x82\xAC";
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows:
  // unsplit, it would read \x01f.
  f.filePath = "a\"b\\c\td\ne\x01" "f\x1f/g\x7f\b\f\r";
  const std::string json = moduleFactsJson(f);
  EXPECT_NE(json.find(R"("moduleName":"café.mod€")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("filePath":"a\"b\\c\td\ne\u0001f\u001f/g)"
                      "\x7f"
                      R"(\b\f\r")"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace ormsight
