#include "features/lookup_paths/lookup_completion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "lookup_fixture.h"

namespace ormsight::lookup_paths {
namespace {

using testing::fixtureState;
using testing::modelsPath;
using testing::names;
using Names = std::vector<std::string>;

const char* const kBook = "library.Book";
const char* const kAuthor = "library.Author";

// The fixture plus entries a restored or merged state may hold: a hidden "+" accessor on Tag
// and on Book, and a query name on Author marked by the on-demand loader.
const engine::NativeState& state() {
  static const engine::NativeState* s = new engine::NativeState(fixtureState({
      testing::reverseEntry("library.Tag", "book_tags+", kBook, RecordSource::Surface),
      testing::reverseEntry(kBook, "book+", kBook, RecordSource::Surface),
      testing::reverseEntry(kAuthor, "writings", kBook, RecordSource::RelatedQueryAlias),
  }));
  return *s;
}

std::string complete(const char* model, const char* prefix, const char* method) {
  NestedCompletionCache cache;
  return listLookupPathCompletions(state().graph, model, prefix, method, cache);
}

// The lookup names in the order completion lists them (ASCII, case-insensitive).
const Names kSortedLookups = {"contains", "date", "day", "endswith", "exact", "gt", "gte",
                              "hour", "icontains", "iendswith", "iexact", "in", "iregex",
                              "isnull", "istartswith", "lt", "lte", "minute", "month", "quarter",
                              "range", "regex", "second", "startswith", "time", "week",
                              "week_day", "year"};

Names withPrefix(const std::string& prefix, const Names& items) {
  Names out;
  for (const std::string& s : items) out.push_back(prefix + s);
  return out;
}

Names concat(std::initializer_list<Names> parts) {
  Names out;
  for (const Names& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::string tailOf(const std::string& json) { return json.substr(json.rfind(']') + 1); }

// Book's fields, relations first, then alphabetical regardless of case.
const Names kBookFields = {"author", "children", "editor", "parent", "tags",
                           "created", "price", "Summary", "title"};
const Names kAuthorFields = {"book", "book_set", "publisher", "writings", "born", "name", "rating"};

// Relation__field paths of a target that is Book: relations first, then plain fields.
Names bookPaths(const std::string& relation) {
  return withPrefix(relation + "__", {"author", "children", "editor", "parent", "tags"});
}
Names bookPlainPaths(const std::string& relation) {
  return withPrefix(relation + "__", {"created", "price", "Summary", "title"});
}
// Book's own relation__field paths (author and editor lead to Author, children and parent to
// Book, tags to Tag), in completion order.
const Names kBookPaths = concat({
    withPrefix("author__", {"book", "book_set", "publisher", "writings"}),
    bookPaths("children"),
    withPrefix("editor__", {"book", "book_set", "publisher", "writings"}),
    bookPaths("parent"),
    withPrefix("author__", {"born", "name", "rating"}),
    bookPlainPaths("children"),
    withPrefix("editor__", {"born", "name", "rating"}),
    bookPlainPaths("parent"),
    {"tags__label"},
});
// Author's relation__field paths.
const Names kAuthorPaths = concat({
    bookPaths("book"), bookPaths("book_set"), {"publisher__author_set"}, bookPaths("writings"),
    bookPlainPaths("book"), bookPlainPaths("book_set"), {"publisher__founded", "publisher__name"},
    bookPlainPaths("writings"),
});

const char* const kOperatorsOnly = ",\"resolved\":true,\"truncated\":false}";

std::string currentModel(const char* label) {
  return ",\"resolved\":true,\"currentModelLabel\":\"" + std::string(label) + "\",\"truncated\":false}";
}

TEST(LookupCompletion, EmptyPrefixOffersFieldsThenCombinationsThenPaths) {
  Names combinations;
  for (const char* field : {"author", "children", "created", "editor", "parent", "price", "Summary", "tags", "title"}) {
    const Names c = withPrefix(std::string(field) + "__", kSortedLookups);
    combinations.insert(combinations.end(), c.begin(), c.end());
  }
  const std::string filter = complete(kBook, "", "filter");
  EXPECT_EQ(names(filter), concat({kBookFields, combinations, kBookPaths}));
  EXPECT_EQ(tailOf(filter), currentModel(kBook));

  // Plain-path methods get no name__operator combinations.
  const std::string values = complete(kBook, "", "values");
  EXPECT_EQ(names(values), concat({kBookFields, kBookPaths}));
  EXPECT_EQ(tailOf(values), currentModel(kBook));
}

// The model reached, the relation's operators and the target's paths; no combinations until a
// character of the next segment is typed.
TEST(LookupCompletion, AfterARelation) {
  const std::string filter = complete(kBook, "author__", "filter");
  EXPECT_EQ(names(filter), concat({kAuthorFields, kSortedLookups, kAuthorPaths}));
  EXPECT_EQ(tailOf(filter), currentModel(kAuthor));
  EXPECT_NE(filter.find(",{\"name\":\"contains\",\"modelLabel\":\"library.Book\",\"fieldKind\":\"lookup_operator\","
                        "\"isRelation\":false,\"fieldPath\":\"author\",\"source\":\"django_lookup\","
                        "\"lookupOperator\":\"contains\"},"),
            std::string::npos);

  // Typing into the next segment brings the combinations of the matching fields back; the
  // relation's operator sorts before them.
  const std::string typed = complete(kBook, "author__ra", "filter");
  EXPECT_EQ(names(typed), concat({{"rating", "range"}, withPrefix("rating__", kSortedLookups)}));

  // order_by drops the '-' and offers no operators.
  const std::string orderBy = complete(kBook, "-author__", "order_by");
  EXPECT_EQ(names(orderBy), concat({kAuthorFields, kAuthorPaths}));
  EXPECT_EQ(complete(kBook, "-author__", "filter"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
}

TEST(LookupCompletion, AfterAPlainField) {
  EXPECT_EQ(names(complete(kAuthor, "name__", "filter")), kSortedLookups);
  EXPECT_EQ(tailOf(complete(kAuthor, "name__", "filter")), kOperatorsOnly);
  EXPECT_EQ(complete(kAuthor, "name__", "order_by"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"non_relation_intermediate\",\"truncated\":false}");
  EXPECT_EQ(complete(kAuthor, "name__is", "filter"),
            "{\"items\":[{\"name\":\"isnull\",\"modelLabel\":\"library.Author\",\"fieldKind\":\"lookup_operator\","
            "\"isRelation\":false,\"fieldPath\":\"name\",\"source\":\"django_lookup\",\"lookupOperator\":\"isnull\"},"
            "{\"name\":\"istartswith\",\"modelLabel\":\"library.Author\",\"fieldKind\":\"lookup_operator\","
            "\"isRelation\":false,\"fieldPath\":\"name\",\"source\":\"django_lookup\",\"lookupOperator\":"
            "\"istartswith\"}],\"resolved\":true,\"truncated\":false}");
  // Further completed segments after a plain field still complete its operators.
  EXPECT_EQ(names(complete(kAuthor, "name__year__", "get")), kSortedLookups);
  EXPECT_EQ(complete(kAuthor, "name__year__", "values"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"non_relation_intermediate\",\"truncated\":false}");
  // A segment that is not a field of the relation's target leaves the relation's operators.
  EXPECT_EQ(names(complete(kBook, "author__foo__", "filter")), kSortedLookups);
  EXPECT_EQ(complete(kBook, "author__foo__", "values"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
}

TEST(LookupCompletion, LoadingMethodsHideQueryNamesAndRelationOnlyMethodsOfferRelations) {
  // book is the query name beside the accessor book_set; writings was marked by the loader.
  const std::string prefetch = complete(kAuthor, "", "prefetch_related");
  EXPECT_EQ(names(prefetch), concat({{"book_set", "publisher"},
                                     withPrefix("book_set__", {"author", "children", "editor", "parent", "tags"}),
                                     {"publisher__author_set"}}));
  EXPECT_EQ(names(complete(kAuthor, "b", "only")),
            concat({{"book_set", "born"}, bookPaths("book_set"), bookPlainPaths("book_set")}));
  EXPECT_EQ(complete(kAuthor, "book__", "prefetch_related"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
  EXPECT_EQ(complete(kAuthor, "writings__", "defer"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
  // Other methods see them.
  EXPECT_EQ(names(complete(kAuthor, "book", "values")),
            concat({{"book", "book_set"}, bookPaths("book"), bookPaths("book_set"), bookPlainPaths("book"),
                    bookPlainPaths("book_set")}));
  EXPECT_EQ(names(complete(kBook, "parent__", "select_related")),
            concat({{"author", "children", "editor", "parent", "tags"},
                    withPrefix("author__", {"book_set", "publisher"}), bookPaths("children"),
                    withPrefix("editor__", {"book_set", "publisher"}), bookPaths("parent")}));
}

TEST(LookupCompletion, HiddenEntriesAreNeverOffered) {
  EXPECT_EQ(names(complete("library.Tag", "", "values")), (Names{"label"}));
  EXPECT_EQ(names(complete(kBook, "tags__", "values")), (Names{"label"}));
  EXPECT_EQ(complete(kBook, "book+__", "values"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
}

TEST(LookupCompletion, WalkStopsAtAModelAlreadyPassed) {
  // Book -> Author -> Book: the walk stops at Book and offers its fields; with three completed
  // segments there are no paths.
  const std::string reentered = complete(kBook, "author__book_set__author__", "filter");
  EXPECT_EQ(names(reentered), kBookFields);
  EXPECT_EQ(tailOf(reentered), currentModel(kBook));
  // The starting model counts as passed: parent leads back to Book, so parent__title__ offers
  // Book's fields (and paths), not the operators of title.
  const std::string selfReferential = complete(kBook, "parent__title__", "filter");
  EXPECT_EQ(names(selfReferential), concat({kBookFields, kBookPaths}));
  EXPECT_EQ(tailOf(selfReferential), currentModel(kBook));
  EXPECT_EQ(names(complete(kBook, "title__", "filter")), kSortedLookups);
}

TEST(LookupCompletion, PathsOnlyBelowThreeCompletedSegments) {
  const Names publisherFields = {"author_set", "founded", "name"};
  const Names publisherPaths = concat({withPrefix("author_set__", {"book", "book_set", "publisher", "writings"}),
                                       withPrefix("author_set__", {"born", "name", "rating"})});
  EXPECT_EQ(names(complete(kBook, "author__publisher__", "filter")),
            concat({publisherFields, kSortedLookups, publisherPaths}));
  EXPECT_EQ(names(complete(kBook, "author__publisher__author_set__", "filter")),
            concat({kAuthorFields, kSortedLookups}));
}

// The four sort keys on one list: fields (relations first), operators, combinations, paths;
// case-insensitive names, a proper prefix first.
TEST(LookupCompletion, MixedListOrder) {
  EXPECT_EQ(names(complete(kBook, "p", "filter")),
            concat({{"parent", "price"}, withPrefix("parent__", kSortedLookups),
                    withPrefix("price__", kSortedLookups), bookPaths("parent"), bookPlainPaths("parent")}));
  EXPECT_EQ(names(complete(kBook, "S", "exclude")),
            concat({{"Summary"}, withPrefix("Summary__", kSortedLookups)}));
  EXPECT_EQ(names(complete(kBook, "s", "exclude")), Names{});
}

TEST(LookupCompletion, WholeItems) {
  const std::string fp = modelsPath();
  EXPECT_EQ(complete(kAuthor, "pu", "values"),
            "{\"items\":[{\"name\":\"publisher\",\"modelLabel\":\"library.Author\",\"relatedModelLabel\":"
            "\"library.Publisher\",\"filePath\":\"" + fp + "\",\"line\":13,\"column\":4,\"fieldKind\":\"ForeignKey\","
            "\"isRelation\":true,\"fieldPath\":\"publisher\",\"relationDirection\":\"forward\",\"source\":\"static\"},"
            "{\"name\":\"publisher__author_set\",\"modelLabel\":\"library.Publisher\",\"relatedModelLabel\":"
            "\"library.Author\",\"filePath\":\"" + fp + "\",\"line\":13,\"column\":4,\"fieldKind\":"
            "\"reverse_ForeignKey\",\"isRelation\":true,\"fieldPath\":\"publisher__author_set\","
            "\"relationDirection\":\"reverse\",\"source\":\"static\"},"
            "{\"name\":\"publisher__founded\",\"modelLabel\":\"library.Publisher\",\"filePath\":\"" + fp +
            "\",\"line\":6,\"column\":4,\"fieldKind\":\"DateField\",\"isRelation\":false,\"fieldPath\":"
            "\"publisher__founded\",\"source\":\"static\"},"
            "{\"name\":\"publisher__name\",\"modelLabel\":\"library.Publisher\",\"filePath\":\"" + fp +
            "\",\"line\":5,\"column\":4,\"fieldKind\":\"CharField\",\"isRelation\":false,\"fieldPath\":"
            "\"publisher__name\",\"source\":\"static\"}],"
            "\"resolved\":true,\"currentModelLabel\":\"library.Author\",\"truncated\":false}");
  // An entry without file, line and column leaves those keys out.
  const std::string writings = complete(kAuthor, "writ", "values");
  EXPECT_EQ(writings.substr(0, writings.find("},") + 2),
            "{\"items\":[{\"name\":\"writings\",\"modelLabel\":\"library.Author\",\"relatedModelLabel\":"
            "\"library.Book\",\"fieldKind\":\"reverse_ForeignKey\",\"isRelation\":true,\"fieldPath\":\"writings\","
            "\"relationDirection\":\"reverse\",\"source\":\"related_query_alias\"},");
}

TEST(LookupCompletion, UnknownModels) {
  EXPECT_EQ(complete("library.Nope", "", "filter"),
            "{\"items\":[],\"resolved\":true,\"currentModelLabel\":\"library.Nope\",\"truncated\":false}");
  EXPECT_EQ(complete("library.Nope", "x__", "filter"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
  EXPECT_EQ(complete("library.book", "title__", "filter"),
            "{\"items\":[],\"resolved\":false,\"reason\":\"segment_not_found\",\"truncated\":false}");
}

// ---- the nested completion cache ----------------------------------------------------------------

TEST(NestedCompletionCache, WarmAnswersEqualColdOnesAndMethodsOfOneClassShareAnEntry) {
  NestedCompletionCache cache;
  const std::string cold = listLookupPathCompletions(state().graph, kBook, "", "filter", cache);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(listLookupPathCompletions(state().graph, kBook, "", "filter", cache), cold);
  listLookupPathCompletions(state().graph, kBook, "a", "exclude", cache);
  listLookupPathCompletions(state().graph, kBook, "", "values", cache);
  EXPECT_EQ(cache.size(), 1u);  // filter, exclude and values see the same paths
  listLookupPathCompletions(state().graph, kBook, "", "only", cache);
  listLookupPathCompletions(state().graph, kBook, "", "prefetch_related", cache);
  listLookupPathCompletions(state().graph, kBook, "author__", "values", cache);
  EXPECT_EQ(cache.size(), 4u);
  // A model the graph does not know has no paths to keep.
  listLookupPathCompletions(state().graph, "library.Nope", "", "filter", cache);
  EXPECT_EQ(cache.size(), 4u);
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(listLookupPathCompletions(state().graph, kBook, "", "filter", cache), cold);
}

// The cache the state queries use belongs to the state: another state is answered with its
// own paths, and a state replaced in place (assigned, or merged into, which resets its derived
// data) starts a cache of its own instead of serving the old paths.
TEST(NestedCompletionCache, BelongsToTheStateItWasFilledFrom) {
  const std::vector<FieldEntry> extra = {testing::reverseEntry("library.Tag", "extra", kBook, RecordSource::Static)};
  engine::NativeState before = fixtureState();
  const engine::NativeState after = fixtureState(extra);
  ASSERT_EQ(names(listLookupPathCompletions(before, kBook, "tags__", "values")), (Names{"label"}));
  const Names old = names(listLookupPathCompletions(before, kBook, "t", "values"));
  EXPECT_GT(lookupCompletionCacheOf(before).size(), 0u);
  const Names fresh = names(listLookupPathCompletions(after, kBook, "t", "values"));
  EXPECT_NE(fresh, old);
  EXPECT_NE(std::find(fresh.begin(), fresh.end(), "tags__extra"), fresh.end());
  EXPECT_EQ(names(listLookupPathCompletions(before, kBook, "t", "values")), old);

  before = fixtureState(extra);
  EXPECT_EQ(lookupCompletionCacheOf(before).size(), 0u);
  EXPECT_EQ(names(listLookupPathCompletions(before, kBook, "t", "values")), fresh);
}

TEST(NestedCompletionCache, PoisonedCacheMeansNoPathsAndIsNeverCleared) {
  NestedCompletionCache cache;
  listLookupPathCompletions(state().graph, kBook, "", "values", cache);
  ASSERT_EQ(cache.size(), 1u);
  EXPECT_THROW(cache.locked([] { throw std::runtime_error("failure while holding the cache"); }),
               std::runtime_error);
  EXPECT_TRUE(cache.poisoned());
  EXPECT_EQ(names(listLookupPathCompletions(state().graph, kBook, "", "values", cache)), kBookFields);
  EXPECT_EQ(names(listLookupPathCompletions(state().graph, kBook, "author__", "filter", cache)),
            concat({kAuthorFields, kSortedLookups}));
  cache.clear();
  EXPECT_EQ(cache.size(), 1u);
}
}  // namespace
}  // namespace ormsight::lookup_paths
