/*
 * Turns small surface documents into a StaticIndex and checks the model and field records that
 * come out. The text goes through parseSurfaceIndex first, so the tests depend on the parser's
 * tuple layout as well as on restoreSurfaceIndex. Models are derived from the labels alone, while
 * fields come from the instance tuples plus synthesised entries such as pk, id and the _id
 * attributes. The source of a record tells the two kinds of field apart.
 */
#include "features/surface/surface_restore.h"

#include <gtest/gtest.h>

#include "features/surface/surface_json.h"

namespace ormsight::surface {
namespace {

StaticIndex restore(const std::string& json) {
  auto parsed = parseSurfaceIndex(json);
  EXPECT_TRUE(parsed.ok()) << json;
  return restoreSurfaceIndex(*parsed);
}

// Returns the first match as a pointer into index.fields, so the index has to outlive it.
// Duplicates stay hidden, which is why the last test counts entries itself.
const FieldEntry* find(const StaticIndex& index, const std::string& model, const std::string& name) {
  for (const FieldEntry& e : index.fields) {
    if (e.modelLabel == model && e.name == name) return &e;
  }
  return nullptr;
}

// The label is split at the dot: "shop.Book" gives module "shop.models", while "Foo" has no app
// part, so its app label is empty and its module is just ".models".
TEST(SurfaceRestore, ModelsComeFromLabels) {
  StaticIndex index = restore(R"({"Foo":{},"shop.Book":{"manager":{}}})");
  ASSERT_EQ(index.modelCandidates.size(), 2u);
  const ModelCandidate& foo = index.modelCandidates[0];
  EXPECT_EQ(foo.appLabel, "");
  EXPECT_EQ(foo.objectName, "Foo");
  EXPECT_EQ(foo.module, ".models");
  EXPECT_EQ(foo.source, RecordSource::Surface);
  EXPECT_EQ(index.modelCandidates[1].module, "shop.models");
  // Every model gets pk and id, nothing else without instance members.
  ASSERT_EQ(index.fields.size(), 4u);
  EXPECT_EQ(index.fields[0].name, "pk");
  EXPECT_EQ(index.fields[1].name, "id");
  EXPECT_EQ(index.fields[1].fieldKind, "BigAutoField");
  EXPECT_EQ(index.fields[1].source, RecordSource::Synthetic);
}

// The first and third tuple elements together decide the outcome. "recent" says "field" but is
// skipped because its first element is "queryset", whereas "clean" with "scalar" becomes an entry.
// A fourth element that is null or absent selects a default kind.
TEST(SurfaceRestore, InstanceMembersBecomeFieldEntriesByTheirTuple) {
  StaticIndex index = restore(R"({"shop.Book":{"instance":{
    "author":["instance","shop.Author","relation","ForeignKey"],
    "buyers":["related_manager","shop.User","relation","ManyToManyField"],
    "readers":["related_manager","shop.User","reverse_relation","ManyToManyField"],
    "owner":["instance","shop.User","relation",null],
    "cover":["instance","shop.Cover","reverse_relation",null],
    "notes":["related_manager",null,"reverse_relation"],
    "title":["scalar","shop.Book","field","CharField"],
    "size":["scalar","shop.Book","field"],
    "save":["none","shop.Book",null,null],
    "clean":["scalar","shop.Book","field",null],
    "recent":["queryset","shop.Book","field",null],
    "shout":["unknown","shop.Book","property",null],
    "id":["scalar","shop.Book","field","UUIDField"]}}})");

  struct Expect {
    const char* name;
    bool isRelation;
    std::optional<RelationDirection> direction;
    const char* kind;
    const char* related;    // nullptr: absent
  };
  // Defaults depend on direction and receiver: "owner" is forward without a kind and becomes
  // ForeignKey, "cover" is a reverse "instance" and becomes reverse_OneToOneField, and "notes" is
  // a reverse manager and becomes ReverseRelation. For plain fields such as "title" the model in
  // the second element is not taken as a related model.
  const Expect expected[] = {
      {"author", true, RelationDirection::Forward, "ForeignKey", "shop.Author"},
      // A many-to-many declared on the model stays forward; one pointing at it is reverse.
      {"buyers", true, RelationDirection::Forward, "ManyToManyField", "shop.User"},
      {"readers", true, RelationDirection::Reverse, "ManyToManyField", "shop.User"},
      {"owner", true, RelationDirection::Forward, "ForeignKey", "shop.User"},
      {"cover", true, RelationDirection::Reverse, "reverse_OneToOneField", "shop.Cover"},
      {"notes", true, RelationDirection::Reverse, "ReverseRelation", nullptr},
      {"title", false, std::nullopt, "CharField", nullptr},
      {"size", false, std::nullopt, "Field", nullptr},
      {"clean", false, std::nullopt, "Field", nullptr},
      {"id", false, std::nullopt, "UUIDField", nullptr},
  };
  for (const Expect& x : expected) {
    const FieldEntry* e = find(index, "shop.Book", x.name);
    ASSERT_NE(e, nullptr) << x.name;
    EXPECT_EQ(e->source, RecordSource::Surface) << x.name;
    EXPECT_EQ(e->isRelation, x.isRelation) << x.name;
    EXPECT_EQ(e->relationDirection, x.direction) << x.name;
    EXPECT_EQ(e->fieldKind, x.kind) << x.name;
    EXPECT_EQ(e->relatedModelLabel, x.related ? std::optional<std::string>(x.related) : std::nullopt) << x.name;
    EXPECT_EQ(e->declaredModelLabel, e->relatedModelLabel) << x.name;
  }
  for (const char* skipped : {"save", "recent", "shout"}) EXPECT_EQ(find(index, "shop.Book", skipped), nullptr) << skipped;

  // _id only for forward single-valued relations; pk synthesised, id already listed.
  const FieldEntry* authorId = find(index, "shop.Book", "author_id");
  ASSERT_NE(authorId, nullptr);
  EXPECT_EQ(authorId->source, RecordSource::Synthetic);
  EXPECT_FALSE(authorId->isRelation);
  EXPECT_NE(find(index, "shop.Book", "owner_id"), nullptr);
  // "buyers" is forward but many-valued and "cover" is single-valued but reverse, so each fails
  // one half of the condition for an _id entry.
  EXPECT_EQ(find(index, "shop.Book", "buyers_id"), nullptr);
  EXPECT_EQ(find(index, "shop.Book", "cover_id"), nullptr);
  EXPECT_EQ(find(index, "shop.Book", "id")->source, RecordSource::Surface);
  EXPECT_EQ(find(index, "shop.Book", "pk")->source, RecordSource::Synthetic);
  // Order: members (name order), then _id entries, then pk.
  EXPECT_EQ(index.fields[index.fields.size() - 1].name, "pk");
  // Counted from the end, the last three entries are author_id, owner_id and pk, so the position
  // does not depend on how many members come before them.
  EXPECT_EQ(index.fields[index.fields.size() - 3].name, "author_id");
}

// The one-to-one relation "c" would normally bring its own "c_id". The listed one has to win,
// keeping its Surface source, and there must be no second entry of that name.
TEST(SurfaceRestore, AnIdAttributeAlreadyListedIsNotSynthesised) {
  StaticIndex index = restore(R"({"a.B":{"instance":{
    "c":["instance","a.C","relation","OneToOneField"],
    "c_id":["scalar","a.B","field","IntegerField"]}}})");
  int count = 0;
  for (const FieldEntry& e : index.fields) count += e.name == "c_id";
  EXPECT_EQ(count, 1);
  EXPECT_EQ(find(index, "a.B", "c_id")->source, RecordSource::Surface);
}

}  // namespace
}  // namespace ormsight::surface
