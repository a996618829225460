/*
 * Tests how a text is resolved to a model in a graph, and how models are listed by prefix. Most
 * cases read one shared state built from the orm_members fixture, while the ordering and duplicate
 * cases build small graphs from hand-made candidates. Resolution compares case-sensitively and
 * gives either one target or a reason, whereas listing ignores case and returns the matches in
 * label order. Listings can be made from a graph or through a state that keeps a prepared one, and
 * the tests require both to give the same text, also after a graph is replaced and the derived
 * data reset.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "features/relation_targets.h"
#include "orm_members_fixture.h"

// Test records are written with designated initializers naming only what a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ormsight {
namespace {

// Dereferences the nodes without a check, so the list must hold no null. Order and repeats are
// kept, which lets a vector comparison check sorting too.
std::vector<std::string> labelsOf(const std::vector<const ModelNode*>& nodes) {
  std::vector<std::string> labels;
  for (const ModelNode* n : nodes) labels.push_back(n->label);
  return labels;
}

class RelationTargets : public ::testing::Test {
 protected:
  // Builds the state once for the suite. The raw pointer owns it after release(), and the teardown
  // deletes it.
  static void SetUpTestSuite() { state_ = testing::stateFromFixture("orm_members").release(); }
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }
  static const ModelGraph& graph() { return state_->graph; }
  static std::string path(const char* relative) {
    return testing::fixtureRoot("orm_members") + "/" + relative;
  }
  static engine::NativeState* state_;
};
engine::NativeState* RelationTargets::state_ = nullptr;

TEST_F(RelationTargets, ResolvesLabelsImportPathsAndClassNames) {
  struct Case {
    const char* value;
    const char* matchKind;  // nullptr: not resolved
    // Read in two ways: the label of the expected target when matchKind is set, otherwise the
    // expected reason.
    const char* reasonOrLabel;
    std::vector<std::string> candidates = {};
  };
  // A dotted value is compared with labels and import paths, and a plain one with class names,
  // where one match is needed: Book is unique, while Tag exists in blog and shop. Surrounding
  // whitespace is dropped first, including U+3000 and U+00A0, so a value of blanks is reported as
  // empty. The word self gets a reason of its own, but "Self" is treated as an ordinary class
  // name.
  const Case cases[] = {
      {"shop.Book", "exact_label", "shop.Book"},
      {"shop.models.Book", "exact_import_path", "shop.Book"},
      {"shipping.models.Parcel", "exact_import_path", "Shipping.Parcel"},
      {"Shipping.Parcel", "exact_label", "Shipping.Parcel"},
      {"Book", "unique_object_name", "shop.Book"},
      {" \tBook\xE3\x80\x80", "unique_object_name", "shop.Book"},
      {"Tag", nullptr, "ambiguous_object_name", {"blog.Tag", "shop.Tag"}},
      {"other.Book", nullptr, "not_found"},     // dotted: class names are not tried
      {"shop.book", nullptr, "not_found"},      // labels compare case-sensitively
      {"shop.models", nullptr, "not_found"},
      {"book", nullptr, "not_found"},
      {"Missing", nullptr, "not_found"},
      {"self", nullptr, "self_requires_context"},
      {"  self\n", nullptr, "self_requires_context"},
      {"Self", nullptr, "not_found"},
      {"", nullptr, "empty"},
      {" \xC2\xA0\t", nullptr, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("value [") + c.value + "]");
    const RelationTargetResolution r = resolveRelationTarget(graph(), c.value);
    EXPECT_EQ(r.resolved, c.matchKind != nullptr);
    if (c.matchKind) {
      EXPECT_EQ(r.matchKind, c.matchKind);
      // Fatal, because the label is read through the pointer on the next line.
      ASSERT_NE(r.target, nullptr);
      EXPECT_EQ(r.target->label, c.reasonOrLabel);
    } else {
      EXPECT_EQ(r.reason, c.reasonOrLabel);
      EXPECT_EQ(r.target, nullptr);
      // Cases without listed candidates expect an empty vector, so not_found, empty and
      // self_requires_context must not carry leftovers.
      EXPECT_EQ(labelsOf(r.candidates), c.candidates);
    }
  }
}

TEST_F(RelationTargets, ResolutionDocumentsHaveKeysInByteOrder) {
  EXPECT_EQ(resolveRelationTargetJson(graph(), "shop.models.Author"),
            R"({"matchKind":"exact_import_path","resolved":true,"target":{"appLabel":"shop","column":0,)"
            R"("fieldNames":["name"],"filePath":")" + path("shop/models.py") +
            R"(","importPath":"shop.models.Author","label":"shop.Author","line":7,"managerNames":[],)"
            R"("module":"shop.models","objectName":"Author","relationNames":[],)"
            R"("reverseRelationNames":["book_set","profile"],"source":"static"}})");
  // The candidates are written in label order, blog.Tag before shop.Tag. The key appears for
  // ambiguous names and is left out of the other unresolved documents below.
  EXPECT_EQ(resolveRelationTargetJson(graph(), "Tag"),
            R"({"candidates":[{"appLabel":"blog","column":0,"fieldNames":["title"],"filePath":")" +
                path("blog/models.py") +
                R"(","importPath":"blog.models.Tag","label":"blog.Tag","line":4,"managerNames":[],)"
                R"("module":"blog.models","objectName":"Tag","relationNames":[],"reverseRelationNames":[],)"
                R"("source":"static"},{"appLabel":"shop","column":0,"fieldNames":["label"],"filePath":")" +
                path("shop/models.py") +
                R"(","importPath":"shop.models.Tag","label":"shop.Tag","line":11,"managerNames":[],)"
                R"("module":"shop.models","objectName":"Tag","relationNames":[],)"
                R"("reverseRelationNames":["book_set"],"source":"static"}],)"
                R"("reason":"ambiguous_object_name","resolved":false})");
  EXPECT_EQ(resolveRelationTargetJson(graph(), " self "), R"({"reason":"self_requires_context","resolved":false})");
  EXPECT_EQ(resolveRelationTargetJson(graph(), "x.Y"), R"({"reason":"not_found","resolved":false})");
}

TEST_F(RelationTargets, ListsByPrefixOverLabelClassModuleAndImportPath) {
  struct Case {
    std::optional<std::string_view> prefix;
    std::vector<std::string> labels;
  };
  // The order is that of the lowered labels: Shipping.Parcel stands between library.Shelf and
  // shop.Author, although its capital would sort it first by bytes.
  const std::vector<std::string> sh = {"library.Shelf",   // class name Shelf
                                       "Shipping.Parcel",  // label, whatever its case
                                       "shop.Author", "shop.Book", "shop.Profile", "shop.Tag",
                                       "storage.Rack"};    // module shelves.models
  // A missing prefix and an empty one both list the nine models. The prefix is trimmed and
  // lowered, then tried at the start of the label, class name, module and import path. For example
  // "shop.models.b" is longer than the module shop.models and differs from the label shop.Book, so
  // the import path decides.
  const Case cases[] = {
      {"sh", sh},
      {"SH", sh},
      {" \xC2\xA0sH\n", sh},
      {std::nullopt,
       {"blog.Post", "blog.Tag", "library.Shelf", "Shipping.Parcel", "shop.Author", "shop.Book",
        "shop.Profile", "shop.Tag", "storage.Rack"}},
      {"", {"blog.Post", "blog.Tag", "library.Shelf", "Shipping.Parcel", "shop.Author", "shop.Book",
            "shop.Profile", "shop.Tag", "storage.Rack"}},
      {"shop.models.b", {"shop.Book"}},  // only the import path matches
      {"tag", {"blog.Tag", "shop.Tag"}},
      {"shop.b", {"shop.Book"}},
      {"zzz", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("prefix [") + std::string(c.prefix.value_or("<none>")) + "]");
    EXPECT_EQ(labelsOf(listRelationTargets(graph(), c.prefix)), c.labels);
  }
  // The state's prepared listing answers exactly as a listing made from its graph.
  for (const Case& c : cases) EXPECT_EQ(listRelationTargetsJson(*state_, c.prefix), listRelationTargetsJson(graph(), c.prefix));
  EXPECT_EQ(listRelationTargetsJson(graph(), "zzz"), "[]");
  // Listing documents begin with appLabel, objectName and label, not in the byte order of the
  // resolution documents, so the two texts cannot be compared with each other.
  EXPECT_EQ(listRelationTargetsJson(graph(), "storage"),
            R"([{"appLabel":"storage","objectName":"Rack","label":"storage.Rack","module":"shelves.models",)"
            R"("importPath":"shelves.models.Rack","source":"static","fieldNames":["code"],"relationNames":[],)"
            R"("reverseRelationNames":[],"managerNames":[],"filePath":")" + path("shelves/models.py") +
            R"(","line":4,"column":0}])");
}

// Sets no import path and no location. The import paths that later checks resolve, such as
// a.other.X, therefore follow from the module and the class name.
ModelCandidate candidate(const char* appLabel, const char* objectName, const char* module) {
  return ModelCandidate{.appLabel = appLabel, .objectName = objectName,
                        .label = std::string(appLabel) + "." + objectName, .module = module, .source = RecordSource::Static};
}

// Labels that differ only in case tie after lowering and keep their byte order; upper-case
// labels that sort first by bytes move to their lowered place.
TEST(RelationTargetOrder, SortsByLoweredLabelStably) {
  StaticIndex index;
  index.modelCandidates = {candidate("a", "item", "a.models"), candidate("a", "Item", "a.models"),
                           candidate("B", "y", "b.models"), candidate("a", "z", "a.models"),
                           candidate("A", "item", "a2.models")};
  const ModelGraph g = buildModelGraph(index);
  // Three labels lower to "a.item" and keep byte order among themselves, "A" before "a" and then
  // "I" before "i". B.y would be second by bytes but lowers to "b.y" and goes last.
  EXPECT_EQ(labelsOf(listRelationTargets(g, std::nullopt)),
            (std::vector<std::string>{"A.item", "a.Item", "a.item", "a.z", "B.y"}));
  EXPECT_EQ(labelsOf(listRelationTargets(g, "A.I")), (std::vector<std::string>{"A.item", "a.Item", "a.item"}));
}

TEST(RelationTargetOrder, RepeatedLabelsOfOneClassNameAreAmbiguous) {
  StaticIndex index;
  index.modelCandidates = {candidate("a", "X", "a.models"), candidate("a", "X", "a.other")};
  const ModelGraph g = buildModelGraph(index);
  const RelationTargetResolution r = resolveRelationTarget(g, "X");
  EXPECT_FALSE(r.resolved);
  EXPECT_EQ(r.reason, "ambiguous_object_name");
  ASSERT_EQ(r.candidates.size(), 2u);
  // Both candidates of the class name lead to the same node, since the graph holds one node for
  // the repeated label. Two entries still count as ambiguous, even though they are one pointer.
  EXPECT_EQ(r.candidates[0], r.candidates[1]);
  EXPECT_EQ(r.candidates[0]->module, "a.other");  // the later candidate's node
  // Both import paths lead to the one node of the label.
  EXPECT_EQ(resolveRelationTarget(g, "a.models.X").matchKind, "exact_import_path");
  EXPECT_EQ(resolveRelationTarget(g, "a.other.X").matchKind, "exact_import_path");
}

// The prepared listing of a state follows the state: another state, and a state whose graph
// was rebuilt in place (as the background merge does, resetting the state's derived data).
TEST(RelationTargetOrder, PreparedListingFollowsTheState) {
  auto first = testing::stateFromFixture("orm_members");
  engine::NativeState second;
  second.index.modelCandidates = {candidate("shop", "Only", "shop.models")};
  second.graph = buildModelGraph(second.index);
  second.generation = engine::nextGeneration();

  // Made straight from the graph, this is the reference for the prepared listing. Asking the
  // second state in between would expose a listing shared among states.
  const std::string firstAll = listRelationTargetsJson(first->graph, std::nullopt);
  EXPECT_EQ(listRelationTargetsJson(*first, std::nullopt), firstAll);
  EXPECT_EQ(listRelationTargetsJson(second, "sh"), listRelationTargetsJson(second.graph, "sh"));
  EXPECT_EQ(listRelationTargetsJson(*first, std::nullopt), firstAll);

  // The order matters: the candidate goes into the index, the graph is rebuilt from it, and then
  // the derived data is dropped. Without the reset, a listing prepared from the former graph could
  // still be used, and it would lack zoo.Animal.
  first->index.modelCandidates.push_back(candidate("zoo", "Animal", "zoo.models"));
  first->graph = buildModelGraph(first->index);
  first->derived.reset();
  EXPECT_EQ(labelsOf(listRelationTargets(first->graph, "zoo")), std::vector<std::string>{"zoo.Animal"});
  EXPECT_EQ(listRelationTargetsJson(*first, "zoo"), listRelationTargetsJson(first->graph, "zoo"));
  // Rules out that the two listings agree merely because both are empty.
  EXPECT_NE(listRelationTargetsJson(*first, "zoo"), "[]");
}

}  // namespace
}  // namespace ormsight
