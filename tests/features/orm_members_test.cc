/*
 * Exercises the built-in member catalogue, the functions that build member lists, and the queries
 * that read a whole state. The tests climb in that order: the catalogue fixes names, texts and row
 * order, the list tests feed hand-made field entries and methods to the builders, and the query
 * tests run the same rules over a state built from the orm_members fixture. The query suite shares
 * one state through a static pointer and reads it through a const reference. The last test builds
 * its own states, because it changes one in place and checks that the answers follow once the
 * derived data is reset.
 */
#include <gtest/gtest.h>

// Test records are written with designated initializers naming only what a case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <string>
#include <vector>

#include "features/orm_members.h"
#include "features/orm_members_catalogue.h"
#include "features/orm_members_query.h"
#include "orm_members_fixture.h"

namespace ormsight {
namespace {

using engine::NativeState;

// Keeps order and repeats, so comparing the result with an expected vector checks sequence, count
// and duplicates at once, and a failure prints plain names instead of whole records.
std::vector<std::string> namesOf(const std::vector<OrmMember>& members) {
  std::vector<std::string> names;
  for (const OrmMember& m : members) names.push_back(m.name);
  return names;
}

// Expected queryset names in catalogue order: 43 synchronous names, then 18 asynchronous ones
// starting at aiterator. The order matters, since the tests compare whole vectors and the
// positions in the text table below count from this list. Adding a name here means changing the
// totals 61, 62 and 77 too.
const std::vector<std::string> kQuerysetNames = {
    "all", "alias", "annotate", "filter", "exclude", "order_by", "reverse", "distinct", "values",
    "values_list", "dates", "datetimes", "none", "union", "intersection", "difference",
    "select_related", "prefetch_related", "extra", "defer", "only", "using", "select_for_update",
    "raw", "get", "create", "get_or_create", "update_or_create", "bulk_create", "bulk_update",
    "update", "delete", "count", "in_bulk", "iterator", "latest", "earliest", "first", "last",
    "aggregate", "exists", "contains", "explain",
    "aiterator", "acount", "aexists", "afirst", "alast", "aget", "acreate", "aget_or_create",
    "aupdate_or_create", "abulk_create", "abulk_update", "aupdate", "adelete", "alatest",
    "aearliest", "ain_bulk", "acontains", "aaggregate"};

// The 15 built-in instance names, which take catalogue positions 63 to 77. The names delete and
// adelete also occur in the queryset list, so a name alone does not identify a catalogue row.
const std::vector<std::string> kInstanceNames = {
    "save", "delete", "full_clean", "clean", "clean_fields", "validate_unique",
    "validate_constraints", "refresh_from_db", "serializable_value", "get_deferred_fields",
    "asave", "adelete", "arefresh_from_db", "aclean", "afull_clean"};

// ---- catalogue ---------------------------------------------------------------------------

TEST(OrmMemberCatalogue, RowsComeInCatalogueOrder) {
  // The catalogue is one sequence of three blocks: 61 queryset rows, the single get_queryset row
  // at position 62, then 15 instance rows, 77 in total. The size checks below make sure that the
  // separate accessors cut the sequence at the same borders.
  std::vector<std::string> expected = kQuerysetNames;
  expected.push_back("get_queryset");
  expected.insert(expected.end(), kInstanceNames.begin(), kInstanceNames.end());
  std::vector<std::string> names;
  for (const BuiltinMemberRow& row : builtinCatalogue()) names.push_back(row.name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(querysetRows().size(), 61u);
  EXPECT_EQ(instanceRows().size(), 15u);
  EXPECT_EQ(getQuerysetRow().name, "get_queryset");
}

TEST(OrmMemberCatalogue, RowsCarryTheirTextsAndAsyncVariantsFollowTheirBase) {
  struct Case {
    // A position is used because names repeat: adelete is row 56 with the queryset signature and
    // row 74 with the instance signature. The check reads rows[position - 1].
    size_t position;  // 1-based
    const char* name;
    const char* signature;
    const char* documentation;
    const char* returnKind;
  };
  const Case cases[] = {
      {1, "all", "() -> QuerySet", "Return a copy of the current QuerySet.", "queryset"},
      {11, "dates", "(field, kind, order=\"ASC\") -> QuerySet",
       "Return a QuerySet of datetime.date objects representing available dates.", "unknown"},
      {34, "in_bulk", "(id_list=None, *, field_name=\"pk\") -> dict",
       "Return a dictionary mapping each of the given IDs to the object with that ID.", "scalar"},
      {38, "first", "() -> Model | None", "Return the first object matched by the QuerySet, or None.", "instance"},
      {44, "aiterator", "(chunk_size=None) -> AsyncIterator", "Async version of iterator().", "unknown"},
      {45, "acount", "() -> int", "Async version of count().", "scalar"},
      {47, "afirst", "() -> Model | None", "Async version of first().", "instance"},
      {56, "adelete", "() -> tuple[int, dict[str, int]]", "Async version of delete().", "scalar"},
      {61, "aaggregate", "(*args, **kwargs) -> dict", "Async version of aggregate().", "scalar"},
      {62, "get_queryset", "() -> QuerySet", "Return a new QuerySet object.", "queryset"},
      {63, "save", "(force_insert=False, force_update=False, using=None, update_fields=None) -> None",
       "Save the current instance to the database.", "none"},
      {71, "serializable_value", "(field_name) -> Any", "Return the value of the field for serialization purposes.",
       "scalar"},
      {74, "adelete", "(using=None, keep_parents=False) -> tuple[int, dict[str, int]]",
       "Async version of delete().", "scalar"},
      {77, "afull_clean", "(exclude=None, validate_unique=True) -> None", "Async version of full_clean().", "none"},
  };
  auto rows = builtinCatalogue();
  // Stops the test on a wrong size, because the loop below indexes up to rows[76] without a bounds
  // check of its own.
  ASSERT_EQ(rows.size(), 77u);
  for (const Case& c : cases) {
    const BuiltinMemberRow& row = rows[c.position - 1];
    EXPECT_EQ(row.name, c.name) << c.position;
    EXPECT_EQ(row.signature, c.signature) << c.name;
    EXPECT_EQ(row.documentation, c.documentation) << c.name;
    EXPECT_EQ(row.returnKind, c.returnKind) << c.name;
  }
  // Every other asynchronous row copies its base row's signature and return kind.
  for (const BuiltinMemberRow& row : rows) {
    // Searching backwards from offset 0 can match at the very start alone, so this is a prefix
    // test. Rows with other documentation are skipped, and aiterator is left out because its texts
    // are pinned in the table above.
    if (row.documentation.rfind("Async version of ", 0) != 0 || row.name == "aiterator") continue;
    // Drops the leading "a", so "acount" becomes "count" and "aget_or_create" becomes
    // "get_or_create".
    const std::string base = row.name.substr(1);
    const BuiltinMemberRow* baseRow = nullptr;
    // Name and signature must both agree. With the name alone, "delete" would match a queryset row
    // and an instance row, and the later one would win for both adelete rows. Requiring the
    // signature is also what proves that the asynchronous row copied it.
    for (const BuiltinMemberRow& candidate : rows)
      if (candidate.name == base && candidate.signature == row.signature) baseRow = &candidate;
    // Has to be fatal, as the next line dereferences the pointer. A null here means that no row
    // has both the base name and the same signature.
    ASSERT_NE(baseRow, nullptr) << row.name;
    EXPECT_EQ(baseRow->returnKind, row.returnKind) << row.name;
    EXPECT_EQ(row.documentation, "Async version of " + base + "().");
  }
}

// ---- member lists ----------------------------------------------------------------------------

TEST(OrmMemberLists, BuiltinListsDependOnlyOnLabelAndReceiver) {
  // The label names no model of a fixture, and no state is passed in, which shows that these lists
  // come from the catalogue and the arguments.
  const auto queryset = querysetMembers("any.Label");
  EXPECT_EQ(namesOf(queryset), kQuerysetNames);
  for (const OrmMember& m : queryset) EXPECT_EQ(m.receiverKind, "queryset");

  // The receiver kind is passed in and must be stamped on the members unchanged. The list is the
  // 61 queryset members plus get_queryset at the end, hence 62, and get_queryset returns a
  // queryset of the label that was given.
  const auto manager = managerMembers("any.Label", "related_manager");
  ASSERT_EQ(manager.size(), 62u);
  EXPECT_EQ(manager.back().name, "get_queryset");
  EXPECT_EQ(manager.back().returnModelLabel, "any.Label");
  for (const OrmMember& m : manager) EXPECT_EQ(m.receiverKind, "related_manager");
}

// Covers the precedence of names: fields come before project methods, and project methods before
// built-ins, with the first holder of a name kept. Methods are handed over unfiltered, so the
// builders themselves must drop those of another model and those whose kind does not suit the
// receiver.
TEST(OrmMemberLists, FirstMemberOfANameWinsAndForeignMethodsAreIgnored) {
  FieldEntry plain{.modelLabel = "a.M", .name = "clean", .fieldKind = "CharField", .source = RecordSource::Static};
  FieldEntry twin{.modelLabel = "a.M", .name = "clean", .fieldKind = "IntegerField", .source = RecordSource::Static};
  ModelMethod own{.modelLabel = "a.M", .name = "save", .kind = MethodKind::Method};
  ModelMethod other{.modelLabel = "a.Other", .name = "extra", .kind = MethodKind::Method};
  ModelMethod classLevel{.modelLabel = "a.M", .name = "build", .kind = MethodKind::ClassMethod};
  ModelMethod staticLevel{.modelLabel = "a.M", .name = "helper", .kind = MethodKind::StaticMethod};
  ModelMethod repeated{.modelLabel = "a.M", .name = "build", .kind = MethodKind::StaticMethod};
  // Both vectors hold pointers to the locals above, so those records must outlive the calls that
  // read them.
  const std::vector<const FieldEntry*> entries = {&plain, &twin};
  const std::vector<const ModelMethod*> methods = {&own, &other, &classLevel, &staticLevel, &repeated};

  const auto instance = instanceMembers("a.M", entries, methods);
  // The count equals the number of built-ins by coincidence: two project members are added, and
  // the built-ins clean and save are dropped because their names are taken, giving 2 + 13. The
  // checks by position below are what tell the two cases apart.
  ASSERT_EQ(instance.size(), 15u);  // clean (field), save (method), 13 remaining built-ins
  EXPECT_EQ(instance[0].name, "clean");
  // CharField belongs to the first of the two entries named clean, so the IntegerField twin was
  // the one dropped.
  EXPECT_EQ(instance[0].fieldKind, "CharField");
  EXPECT_EQ(instance[1].name, "save");
  EXPECT_EQ(instance[1].source, "project");
  // The built-in save would come first, but the project method has taken its name, so the
  // built-ins start with delete.
  EXPECT_EQ(instance[2].name, "delete");

  ModelCandidate candidate{.label = "a.M", .filePath = "a/models.py", .line = 3, .column = 0};
  const auto modelClass = modelClassMembers(candidate, methods);
  // From the same five methods the class receiver takes build and helper, after the default
  // manager. The plain method save and the foreign method extra are left out, and the second
  // build, a static method, loses to the class method before it, as the next check on memberKind
  // shows.
  EXPECT_EQ(namesOf(modelClass), (std::vector<std::string>{"objects", "build", "helper"}));
  EXPECT_EQ(modelClass[1].memberKind, "classmethod");
  EXPECT_EQ(modelClass[2].memberKind, "staticmethod");
  // The default manager has no statement of its own here, so it carries the location of the model
  // candidate. Column 0 must arrive as a value and not as a missing one.
  EXPECT_EQ(modelClass[0].filePath, "a/models.py");
  EXPECT_EQ(modelClass[0].line, 3u);
  EXPECT_EQ(modelClass[0].column, 0u);
}

// The direction decides between relation and reverse_relation, while the field kind decides what
// is returned: foreign keys and one-to-one fields give an instance when followed forward, a
// many-to-many field gives a related manager. In reverse, a foreign key gives a related manager
// and a one-to-one field still gives an instance.
TEST(OrmMemberLists, FieldEntriesBecomeMembersByRelationKind) {
  struct Case {
    const char* fieldKind;
    bool isRelation;
    // A relation without a direction counts as a forward one, as the OneToOneField row shows.
    std::optional<RelationDirection> direction;
    // Without a related label the detail stops at the field kind, as in "ForeignKey", and no arrow
    // is written.
    std::optional<std::string> related;
    const char* memberKind;
    const char* returnKind;
    const char* detail;
  };
  const Case cases[] = {
      {"CharField", false, std::nullopt, std::nullopt, "field", "scalar", "CharField"},
      {"ForeignKey", true, RelationDirection::Forward, "shop.Author", "relation", "instance", "ForeignKey -> shop.Author"},
      {"OneToOneField", true, std::nullopt, "shop.Author", "relation", "instance", "OneToOneField -> shop.Author"},
      {"ManyToManyField", true, RelationDirection::Forward, "shop.Tag", "relation", "related_manager", "ManyToManyField -> shop.Tag"},
      {"ForeignKey", true, RelationDirection::Forward, std::nullopt, "relation", "instance", "ForeignKey"},
      {"reverse_ForeignKey", true, RelationDirection::Reverse, "shop.Book", "reverse_relation", "related_manager",
       "reverse_ForeignKey -> shop.Book"},
      {"reverse_OneToOneField", true, RelationDirection::Reverse, "shop.Profile", "reverse_relation", "instance",
       "reverse_OneToOneField -> shop.Profile"},
  };
  for (const Case& c : cases) {
    FieldEntry e{.modelLabel = "shop.X", .name = "f", .filePath = "", .line = 0, .column = 0,
                 .fieldKind = c.fieldKind, .isRelation = c.isRelation, .relationDirection = c.direction,
                 .relatedModelLabel = c.related, .source = RecordSource::Surface};
    const OrmMember m = memberFromFieldEntry(e);
    EXPECT_EQ(m.memberKind, c.memberKind) << c.fieldKind;
    EXPECT_EQ(m.returnKind, c.returnKind) << c.fieldKind;
    EXPECT_EQ(m.detail, c.detail) << c.fieldKind;
    // For a relation the related label is passed on as it is, so a relation whose target is
    // unknown has no return model either. A plain field has none in any case.
    EXPECT_EQ(m.returnModelLabel, c.isRelation ? c.related : std::nullopt) << c.fieldKind;
    EXPECT_EQ(m.source, "surface");
    EXPECT_EQ(m.filePath, "");   // present even when empty
    EXPECT_EQ(m.line, 0u);       // present even when 0
    EXPECT_EQ(m.signature, std::nullopt);
  }
}

// ---- queries over the fixture ------------------------------------------------------------

class OrmMemberQueries : public ::testing::Test {
 protected:
  // The fixture goes through walking, parsing, resolving and graph building, so it is built once
  // for the suite. release() hands ownership to the raw static pointer, and the teardown below
  // must delete it.
  static void SetUpTestSuite() { state_ = testing::stateFromFixture("orm_members").release(); }
  static void TearDownTestSuite() {
    delete state_;
    state_ = nullptr;
  }
  // Valid between suite setup and teardown, when the pointer is set. The const reference keeps one
  // test from changing what the next one reads.
  static const NativeState& state() { return *state_; }
  // Starts from the same fixtureRoot call that stateFromFixture uses for the state's root, so the
  // expected paths share the prefix of the recorded ones.
  static std::string modelsPy() { return testing::fixtureRoot("orm_members") + "/shop/models.py"; }

  static NativeState* state_;
};
NativeState* OrmMemberQueries::state_ = nullptr;

TEST_F(OrmMemberQueries, ResolvesEachReceiverKind) {
  struct Case {
    const char* label;
    const char* receiver;
    const char* name;
    const char* memberKind;  // nullptr: the document null
    const char* returnKind;
    std::optional<std::string> returnModelLabel;
    const char* source;
    const char* detail;
  };
  // Built-in receivers answer for a label that no model has, as "no.Such" shows. For instances the
  // model matters: save on shop.Book is its BooleanField, while save on shop.Author is the
  // built-in method. Class and static methods are found on model_class and not on instance, and
  // properties the other way round. Receiver and member names are compared exactly, so "Manager"
  // and "Filter" find nothing. Rows that expect null leave their remaining members zeroed.
  const Case cases[] = {
      {"shop.Book", "queryset", "filter", "method", "queryset", "shop.Book", "builtin",
       "Return a new QuerySet containing objects that match the given lookup parameters."},
      {"shop.Book", "queryset", "values", "method", "unknown", std::nullopt, "builtin",
       "Return a QuerySet of dictionaries instead of model instances."},
      {"shop.Book", "queryset", "count", "method", "scalar", std::nullopt, "builtin",
       "Return the number of objects in the QuerySet."},
      {"shop.Book", "queryset", "get_queryset", nullptr},
      {"shop.Book", "queryset", "save", nullptr},
      {"shop.Book", "manager", "get_queryset", "method", "queryset", "shop.Book", "builtin",
       "Return a new QuerySet object."},
      {"no.Such", "related_manager", "aiterator", "method", "unknown", std::nullopt, "builtin",
       "Async version of iterator()."},
      {"shop.Book", "manager", "Filter", nullptr},
      {"shop.Book", "manager", " filter", nullptr},  // nothing is trimmed
      {"shop.Book", "instance", "author", "relation", "instance", "shop.Author", "static", "ForeignKey -> shop.Author"},
      {"shop.Book", "instance", "tags", "relation", "related_manager", "shop.Tag", "static",
       "ManyToManyField -> shop.Tag"},
      {"shop.Author", "instance", "book_set", "reverse_relation", "related_manager", "shop.Book", "static",
       "reverse_ForeignKey -> shop.Book"},
      {"shop.Author", "instance", "profile", "reverse_relation", "instance", "shop.Profile", "static",
       "reverse_OneToOneField -> shop.Profile"},
      {"shop.Book", "instance", "save", "field", "scalar", std::nullopt, "static", "BooleanField"},
      {"shop.Author", "instance", "save", "method", "none", std::nullopt, "builtin",
       "Save the current instance to the database."},
      {"shop.Book", "instance", "clean", "method", "unknown", std::nullopt, "project", "Project method"},
      {"shop.Book", "instance", "display", "property", "unknown", std::nullopt, "project", "Project @property"},
      {"shop.Book", "instance", "slug", "property", "unknown", std::nullopt, "project", "Project @cached_property"},
      {"shop.Book", "instance", "refresh_cache", "method", "unknown", std::nullopt, "project", "Project async method"},
      {"shop.Book", "instance", "published", nullptr},
      {"shop.Book", "instance", "normalise", nullptr},
      {"shop.Book", "instance", "filter", nullptr},
      {"shop.Author", "instance", "display", nullptr},  // another model's property
      {"shop.Book", "model_class", "published", "classmethod", "unknown", std::nullopt, "project",
       "Project @classmethod"},
      {"shop.Book", "model_class", "normalise", "staticmethod", "unknown", std::nullopt, "project",
       "Project @staticmethod"},
      {"shop.Book", "model_class", "display", nullptr},
      {"shop.Book", "model_class", "save", nullptr},
      {"no.Such", "model_class", "objects", "manager", "manager", "no.Such", "builtin", "Default manager for no.Such"},
      {"shop.Book", "Manager", "filter", nullptr},
      {"shop.Book", "", "filter", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.receiver + " " + c.name);
    const auto m = resolveOrmMember(state(), c.label, c.receiver, c.name);
    // The remaining pointers of such a row are null, so the loop must continue before they are
    // compared. The written form is checked here as well: a missing member becomes the document
    // null and not an empty object.
    if (!c.memberKind) {
      EXPECT_FALSE(m.has_value());
      EXPECT_EQ(resolveOrmMemberJson(state(), c.label, c.receiver, c.name), "null");
      continue;
    }
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->memberKind, c.memberKind);
    EXPECT_EQ(m->returnKind, c.returnKind);
    EXPECT_EQ(m->returnModelLabel, c.returnModelLabel);
    EXPECT_EQ(m->source, c.source);
    EXPECT_EQ(m->detail, c.detail);
    EXPECT_EQ(m->receiverKind, c.receiver);
    EXPECT_EQ(m->modelLabel, c.label);
    // Resolution takes no manager name, so the field is filled for the default manager alone, with
    // its own name. Members reached through a manager or queryset receiver leave it empty.
    EXPECT_EQ(m->managerName, std::string(c.memberKind) == "manager" ? std::optional<std::string>("objects")
                                                                     : std::nullopt);
  }
}

TEST_F(OrmMemberQueries, WritesFullMemberRecords) {
  // Keys come in a fixed order, and absent values are written as null instead of being left out.
  // Here first returns an instance, so the return model is the receiver's own model.
  EXPECT_EQ(resolveOrmMemberJson(state(), "shop.Book", "manager", "first"),
            R"({"name":"first","memberKind":"method","modelLabel":"shop.Book","receiverKind":"manager",)"
            R"("detail":"Return the first object matched by the QuerySet, or None.","source":"builtin",)"
            R"("returnKind":"instance","returnModelLabel":"shop.Book","managerName":null,"filePath":null,)"
            R"("line":null,"column":null,"fieldKind":null,"isRelation":false,"signature":"() -> Model | None"})");
  // For a relation the return model is the related one, shop.Author, while modelLabel stays with
  // the model that was asked about. The location is that of the field's own statement.
  EXPECT_EQ(resolveOrmMemberJson(state(), "shop.Book", "instance", "author"),
            R"({"name":"author","memberKind":"relation","modelLabel":"shop.Book","receiverKind":"instance",)"
            R"("detail":"ForeignKey -> shop.Author","source":"static","returnKind":"instance",)"
            R"("returnModelLabel":"shop.Author","managerName":null,"filePath":")" + modelsPy() +
            R"(","line":17,"column":4,"fieldKind":"ForeignKey","isRelation":true,"signature":null})");
  // A project method gets a signature with its parameters shortened to "..." and its return
  // annotation kept. The annotation does not influence returnKind, which stays unknown.
  EXPECT_EQ(resolveOrmMemberJson(state(), "shop.Book", "instance", "total"),
            R"({"name":"total","memberKind":"method","modelLabel":"shop.Book","receiverKind":"instance",)"
            R"("detail":"Project method","source":"project","returnKind":"unknown","returnModelLabel":null,)"
            R"("managerName":null,"filePath":")" + modelsPy() +
            R"(","line":40,"column":4,"fieldKind":null,"isRelation":false,"signature":"def total(...) -> Decimal"})");
  // Resolution of the default manager does not look the model up, so it has no location.
  EXPECT_EQ(resolveOrmMemberJson(state(), "shop.Book", "model_class", "objects"),
            R"({"name":"objects","memberKind":"manager","modelLabel":"shop.Book","receiverKind":"model_class",)"
            R"("detail":"Default manager for shop.Book","source":"builtin","returnKind":"manager",)"
            R"("returnModelLabel":"shop.Book","managerName":"objects","filePath":null,"line":null,"column":null,)"
            R"("fieldKind":null,"isRelation":false,"signature":null})");
}

TEST_F(OrmMemberQueries, CompletionListsPerReceiver) {
  const auto none = std::nullopt;
  EXPECT_EQ(namesOf(listOrmMemberCompletions(state(), "shop.Book", "queryset", none, none)), kQuerysetNames);

  // Fields come first, then project methods and properties, then the built-ins whose names are
  // still free: 4 + 5 + 13 = 22. The field save and the method clean take two built-in names, and
  // the class-level published and normalise do not appear.
  EXPECT_EQ(namesOf(listOrmMemberCompletions(state(), "shop.Book", "instance", none, none)),
            (std::vector<std::string>{"title", "author", "tags", "save", "display", "slug", "refresh_cache",
                                      "total", "clean", "delete", "full_clean", "clean_fields",
                                      "validate_unique", "validate_constraints", "refresh_from_db",
                                      "serializable_value", "get_deferred_fields", "asave", "adelete",
                                      "arefresh_from_db", "aclean", "afull_clean"}));
  // A model without fields or methods still offers the built-in instance members.
  EXPECT_EQ(namesOf(listOrmMemberCompletions(state(), "no.Such", "instance", none, none)), kInstanceNames);

  const auto modelClass = listOrmMemberCompletions(state(), "shop.Book", "model_class", none, none);
  EXPECT_EQ(namesOf(modelClass), (std::vector<std::string>{"objects", "published", "normalise"}));
  EXPECT_EQ(modelClass[0].filePath, modelsPy());  // the model's class statement
  EXPECT_EQ(modelClass[0].line, 15u);
  EXPECT_EQ(modelClass[0].column, 0u);
  // Completion needs the model's candidate for this receiver, so an unknown label gives nothing.
  // That differs from resolution, which answers "objects" for the same label.
  EXPECT_TRUE(listOrmMemberCompletions(state(), "no.Such", "model_class", none, none).empty());
  EXPECT_TRUE(listOrmMemberCompletions(state(), "shop.Book", "Queryset", none, none).empty());
}

TEST_F(OrmMemberQueries, CompletionPrefixIsTrimmedAndMatchedCaseSensitively) {
  struct Case {
    const char* receiver;
    // The views point at string literals, which live as long as the program, so the table can hold
    // them without copies.
    std::optional<std::string_view> prefix;
    std::vector<std::string> names;  // empty: the whole list
    size_t count;
  };
  // Trimming covers Unicode spaces too: U+3000 and U+00A0 are given as UTF-8 bytes. The literal
  // before "fi" is split on purpose, since "f" is a hex digit and would otherwise be read as part
  // of the \x80 escape. Whitespace inside the prefix stays, so "f i" matches nothing.
  const Case cases[] = {
      {"queryset", " fi ", {"filter", "first"}, 2},
      {"queryset", "\xE3\x80\x80" "fi\t\xC2\xA0", {"filter", "first"}, 2},
      {"queryset", "", {}, 61},
      {"queryset", " \n ", {}, 61},
      {"queryset", "Fi", {}, 0},
      {"queryset", "f i", {}, 0},
      {"manager", "get_q", {"get_queryset"}, 1},
      {"queryset", "get_q", {}, 0},
      {"instance", "sa", {"save"}, 1},
      {"instance", "a", {"author", "asave", "adelete", "arefresh_from_db", "aclean", "afull_clean"}, 6},
      {"model_class", "p", {"published"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.receiver) + " [" + std::string(c.prefix.value_or("")) + "]");
    const auto items = listOrmMemberCompletions(state(), "shop.Book", c.receiver, c.prefix, std::nullopt);
    EXPECT_EQ(items.size(), c.count);
    // An empty names vector means that the count alone is checked: 61 stands for the unfiltered
    // list and 0 for no match.
    if (!c.names.empty()) {
      EXPECT_EQ(namesOf(items), c.names);
    }
  }
  // The field named save hides the built-in save in completion too.
  const auto save = listOrmMemberCompletions(state(), "shop.Book", "instance", "save", std::nullopt);
  // Exactly one entry must remain, so the built-in is removed from the list and not merely placed
  // after the field.
  ASSERT_EQ(save.size(), 1u);
  EXPECT_EQ(save[0].memberKind, "field");
}

TEST_F(OrmMemberQueries, ManagerNameIsCarriedOnManagerAndQuerysetLists) {
  // The given name is not looked up for its kind: published is a class method in the fixture, yet
  // it is copied to all 62 members as it stands.
  const auto items = listOrmMemberCompletions(state(), "shop.Book", "manager", std::nullopt, "published");
  ASSERT_EQ(items.size(), 62u);
  for (const OrmMember& m : items) EXPECT_EQ(m.managerName, "published");

  const auto qs = listOrmMemberCompletions(state(), "shop.Book", "queryset", "cou", "published");
  // Matching starts at the beginning of the name, so "cou" finds count but not acount.
  ASSERT_EQ(qs.size(), 1u);
  EXPECT_EQ(qs[0].managerName, "published");

  // Instance members are not manager members: the argument only shows in the result object.
  for (const OrmMember& m : listOrmMemberCompletions(state(), "shop.Book", "instance", std::nullopt, "published"))
    EXPECT_EQ(m.managerName, std::nullopt) << m.name;

  // The manager name appears twice, in the item and in the enclosing result object, which also
  // repeats the receiver kind and label of the request.
  const std::string json = listOrmMemberCompletionsJson(state(), "shop.Book", "manager", "count", "published");
  EXPECT_EQ(json,
            R"({"items":[{"name":"count","memberKind":"method","modelLabel":"shop.Book","receiverKind":"manager",)"
            R"("detail":"Return the number of objects in the QuerySet.","source":"builtin","returnKind":"scalar",)"
            R"("returnModelLabel":null,"managerName":"published","filePath":null,"line":null,"column":null,)"
            R"("fieldKind":null,"isRelation":false,"signature":"() -> int"}],"resolved":true,)"
            R"("receiverKind":"manager","modelLabel":"shop.Book","managerName":"published"})");
}

TEST_F(OrmMemberQueries, CompletionResultWithoutMatches) {
  // An unknown receiver still reports resolved as true, with an empty list. With no manager name
  // given, the key is left out of the result object, unlike the null written inside items.
  EXPECT_EQ(listOrmMemberCompletionsJson(state(), "shop.Book", "managers", std::nullopt, std::nullopt),
            R"({"items":[],"resolved":true,"receiverKind":"managers","modelLabel":"shop.Book"})");
  // An empty manager name is a given value, so the key is written with "". Absent and empty must
  // therefore stay distinct on the way to the writer.
  EXPECT_EQ(listOrmMemberCompletionsJson(state(), "no.Such", "model_class", "x", ""),
            R"({"items":[],"resolved":true,"receiverKind":"model_class","modelLabel":"no.Such","managerName":""})");
}

// The per-state method and candidate lookups must follow the state they are asked about:
// another state, and a state whose methods were replaced in place (as the background merge
// does, resetting the state's derived data while it holds the lock).
TEST(OrmMemberStateLookups, FollowStateChanges) {
  auto first = testing::stateFromFixture("orm_members");
  NativeState second;
  second.index.modelCandidates.push_back(ModelCandidate{.label = "shop.Book", .line = 99});
  second.index.methods.push_back(ModelMethod{.modelLabel = "shop.Book", .name = "other", .kind = MethodKind::ClassMethod});
  second.graph = buildModelGraph(second.index);
  second.generation = engine::nextGeneration();

  auto classNames = [](const NativeState& s) {
    return namesOf(listOrmMemberCompletions(s, "shop.Book", "model_class", std::nullopt, std::nullopt));
  };
  // The states are asked in the order first, second, first. A lookup kept outside the state, or
  // keyed by label alone, would give the wrong names on the second or third call.
  EXPECT_EQ(classNames(*first), (std::vector<std::string>{"objects", "published", "normalise"}));
  EXPECT_EQ(classNames(second), (std::vector<std::string>{"objects", "other"}));
  EXPECT_EQ(classNames(*first), (std::vector<std::string>{"objects", "published", "normalise"}));
  const auto secondClass = listOrmMemberCompletions(second, "shop.Book", "model_class", std::nullopt, std::nullopt);
  ASSERT_FALSE(secondClass.empty());
  EXPECT_EQ(secondClass[0].line, 99u);

  // Replaces the methods and leaves the candidates alone, so objects must still be listed
  // afterwards. The reset has to come after this change and before the next query, or lookups made
  // from the old methods would answer.
  first->index.methods = {ModelMethod{.modelLabel = "shop.Book", .name = "fresh", .kind = MethodKind::StaticMethod}};
  first->derived.reset();  // as every writer that changes a state in place does
  EXPECT_EQ(classNames(*first), (std::vector<std::string>{"objects", "fresh"}));
  // Resolution is checked apart from completion: the new method must be found, and the replaced
  // one must be gone.
  ASSERT_TRUE(resolveOrmMember(*first, "shop.Book", "model_class", "fresh").has_value());
  EXPECT_FALSE(resolveOrmMember(*first, "shop.Book", "model_class", "published").has_value());
}

}  // namespace
}  // namespace ormsight
