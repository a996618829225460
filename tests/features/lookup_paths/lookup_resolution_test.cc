/*
 * Sends lookup paths through resolveLookupPath and compares the JSON text it returns. One test
 * walks a table and checks the head, tail and segment names of each result, another compares
 * complete documents, and the last two use a hand-built graph and a fixture state with extra
 * entries. The table and document tests read one shared fixture state, which is built on first use
 * and not changed afterwards. The expected strings fix key order and spacing, so a change in
 * serialisation breaks them even when the same fields are found.
 */
#include "features/lookup_paths/lookup_resolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lookup_fixture.h"

namespace ormsight::lookup_paths {
namespace {

using testing::fixtureState;
using testing::modelsPath;
using testing::names;

// The fixture is parsed and its graph built on the first call, then reused, so the many table rows
// do not repeat that work. The object is deliberately kept until the process ends, and the const
// reference stops one test from changing what another one reads.
const engine::NativeState& state() {
  static const engine::NativeState* s = new engine::NativeState(fixtureState());
  return *s;
}

// Gives the JSON form of an optional text: nullptr becomes a bare null, while "in" becomes the
// same word inside double quotes. Nothing is escaped, so it only suits texts without quotes,
// backslashes or control characters.
std::string quoted(const char* text) { return text ? "\"" + std::string(text) + "\"" : "null"; }

// One path through the fixture: what it resolves to, or why it does not.
struct Case {
  // Matched exactly, so a label with a leading space finds no fields, just like an unknown model.
  const char* model;
  const char* path;
  // Case-sensitive: "Filter" does not accept lookups as "filter" does, and its path is walked as
  // plain fields.
  const char* method;
  bool resolved;
  const char* reasonOrOperator;  // failure: the reason; success: the lookup operator or null
  const char* missingSegment;    // failure only
  // On failure these are the fields matched before the walk stopped, which can include the one
  // reported as missing. Successful rows need at least one entry because the test calls back() on
  // the list.
  std::vector<std::string> segments;  // names of the resolved segments
  // The text "null" expects a JSON null, as for a path ending on a relation. nullptr is for
  // failing rows only, since building a std::string from it is undefined.
  const char* terminalType;      // success only: the JSON of the terminal type
};

const char* const kBook = "library.Book";
const char* const kAuthor = "library.Author";

// Neighbouring rows often differ in one input to isolate a rule. With "-created__year", order_by
// strips the dash, finds created and stops because it is no relation, while filter keeps the dash
// and finds no field at all. Empty pieces are skipped, so "author____name" still gives author and
// name, but "___" splits into an empty piece and "_", and "_" is then looked up. In the row with
// Unicode spaces the literal is broken after \xA0 because a hex escape would otherwise swallow the
// following "a" as another digit.
const Case kCases[] = {
    // order_by drops one leading '-'; other methods keep it.
    {kBook, "-author__name", "order_by", true, nullptr, nullptr, {"author", "name"},
     R"({"isTransformed":false,"outputFieldKind":"CharField","pythonType":"str"})"},
    {kBook, "--author", "order_by", false, "segment_not_found", "-author", {}, nullptr},
    {kBook, "-created__year", "order_by", false, "non_relation_intermediate", "created", {"created"}, nullptr},
    {kBook, "-created__year", "filter", false, "segment_not_found", "-created", {}, nullptr},
    {kBook, "created__year", "filter", true, nullptr, nullptr, {"created"},
     R"({"isTransformed":true,"outputFieldKind":"IntegerField","pythonType":"int"})"},
    // A transform that does not apply is still a final lookup, never an intermediate one.
    {kAuthor, "name__year", "filter", true, "year", nullptr, {"name"},
     R"({"isTransformed":false,"lookupOperator":"year","operandPythonType":"int","outputFieldKind":"CharField","pythonType":"str"})"},
    {kAuthor, "name__year__gte", "filter", false, "unknown_lookup", "year", {"name"}, nullptr},
    {kAuthor, "born__hour", "exclude", true, "hour", nullptr, {"born"},
     R"({"isTransformed":false,"lookupOperator":"hour","operandPythonType":"int","outputFieldKind":"DateField","pythonType":"datetime.date"})"},
    {kAuthor, "name__iso_year", "filter", false, "unknown_lookup", "iso_year", {"name"}, nullptr},
    {kBook, "created__date__gte", "filter", true, "gte", nullptr, {"created"},
     R"({"isTransformed":true,"lookupOperator":"gte","operandPythonType":"datetime.date","outputFieldKind":"DateField","pythonType":"datetime.date"})"},
    {kBook, "created__date__year__in", "get", true, "in", nullptr, {"created"},
     R"({"isTransformed":true,"lookupOperator":"in","operandPythonType":"list[int]","outputFieldKind":"IntegerField","pythonType":"int"})"},
    {kBook, "created__iso_year", "filter", true, nullptr, nullptr, {"created"},
     R"({"isTransformed":true,"outputFieldKind":"IntegerField","pythonType":"int"})"},
    {kBook, "created__year__gte__exact", "filter", false, "unknown_lookup", "gte", {"created"}, nullptr},
    {kBook, "price__in", "filter", true, "in", nullptr, {"price"},
     R"({"isTransformed":false,"lookupOperator":"in","operandPythonType":"list[decimal.Decimal]","outputFieldKind":"DecimalField","pythonType":"decimal.Decimal"})"},
    {kBook, "price__range", "get_or_create", true, "range", nullptr, {"price"},
     R"({"isTransformed":false,"lookupOperator":"range","operandPythonType":"tuple[decimal.Decimal, decimal.Decimal]","outputFieldKind":"DecimalField","pythonType":"decimal.Decimal"})"},
    {kBook, "title__icontains", "update_or_create", true, "icontains", nullptr, {"title"},
     R"({"isTransformed":false,"lookupOperator":"icontains","operandPythonType":"str","outputFieldKind":"CharField","pythonType":"str"})"},
    // Lookups on a relation: the relation is the last field, so no terminal type.
    {kBook, "tags__isnull", "filter", true, "isnull", nullptr, {"tags"}, "null"},
    {kBook, "author__in", "filter", true, "in", nullptr, {"author"}, "null"},
    {kBook, "author__foo", "filter", false, "segment_not_found", "foo", {"author"}, nullptr},
    {kBook, "author__year__gte", "filter", false, "segment_not_found", "year", {"author"}, nullptr},
    {kBook, "author__isnull", "values", false, "segment_not_found", "isnull", {"author"}, nullptr},
    // Paths across forward, reverse and self-referential relations.
    {kBook, "author__publisher__founded__year__lt", "filter", true, "lt", nullptr,
     {"author", "publisher", "founded"},
     R"({"isTransformed":true,"lookupOperator":"lt","operandPythonType":"int","outputFieldKind":"IntegerField","pythonType":"int"})"},
    {kAuthor, "book_set__title", "filter", true, nullptr, nullptr, {"book_set", "title"},
     R"({"isTransformed":false,"outputFieldKind":"CharField","pythonType":"str"})"},
    {kBook, "parent__parent__children__price", "values", true, nullptr, nullptr,
     {"parent", "parent", "children", "price"},
     R"({"isTransformed":false,"outputFieldKind":"DecimalField","pythonType":"decimal.Decimal"})"},
    {kBook, "author____name", "", true, nullptr, nullptr, {"author", "name"},
     R"({"isTransformed":false,"outputFieldKind":"CharField","pythonType":"str"})"},
    {kBook, "author__name__", "values_list", true, nullptr, nullptr, {"author", "name"},
     R"({"isTransformed":false,"outputFieldKind":"CharField","pythonType":"str"})"},
    {kBook, " \xC2\xA0" "author__name" "\xE3\x80\x80\n", "annotate", true, nullptr, nullptr, {"author", "name"},
     R"({"isTransformed":false,"outputFieldKind":"CharField","pythonType":"str"})"},
    // Plain-path methods.
    {kBook, "author__name", "values", true, nullptr, nullptr, {"author", "name"},
     R"({"isTransformed":false,"outputFieldKind":"CharField","pythonType":"str"})"},
    {kAuthor, "name__icontains", "values", false, "non_relation_intermediate", "name", {"name"}, nullptr},
    {kAuthor, "name__icontains", "Filter", false, "non_relation_intermediate", "name", {"name"}, nullptr},
    // Relation-only methods.
    {kBook, "author__name", "select_related", false, "relation_required", nullptr, {"author", "name"}, nullptr},
    {kBook, "author", "select_related", true, nullptr, nullptr, {"author"}, "null"},
    {kBook, "author__publisher", "select_related", true, nullptr, nullptr, {"author", "publisher"}, "null"},
    {kAuthor, "book_set", "prefetch_related", true, nullptr, nullptr, {"book_set"}, "null"},
    {kBook, "title", "prefetch_related", false, "relation_required", nullptr, {"title"}, nullptr},
    // Nothing to walk, or nothing known.
    {kBook, "", "filter", false, "empty", nullptr, {}, nullptr},
    {kBook, " \t ", "filter", false, "empty", nullptr, {}, nullptr},
    {kBook, "-", "order_by", false, "empty", nullptr, {}, nullptr},
    {kBook, "__", "filter", false, "empty", nullptr, {}, nullptr},
    {kBook, "____", "filter", false, "empty", nullptr, {}, nullptr},
    {kBook, "___", "filter", false, "segment_not_found", "_", {}, nullptr},
    {"library.Nope", "name", "filter", false, "segment_not_found", "name", {}, nullptr},
    {" library.Book", "title", "filter", false, "segment_not_found", "title", {}, nullptr},
    {kBook, "Title", "filter", false, "segment_not_found", "Title", {}, nullptr},
};

// Results are matched by prefix and suffix because the middle holds file paths and positions,
// which WholeDocuments covers. A failed ASSERT leaves the whole function, so the rows after it are
// not run.
TEST(LookupResolution, TableOfPaths) {
  for (const Case& c : kCases) {
    // All rows share the same assertions, so the trace is what tells which row failed.
    SCOPED_TRACE(std::string(c.model) + " / " + c.path + " / " + c.method);
    const std::string json = resolveLookupPath(state(), c.model, c.path, c.method);
    if (c.resolved) {
      const std::string head = "{\"baseModelLabel\":" + quoted(c.model) + ",\"lookupOperator\":" +
                               quoted(c.reasonOrOperator) + ",\"resolved\":true,\"resolvedSegments\":[";
      ASSERT_EQ(json.substr(0, head.size()), head) << json;
      const std::string tail = ",\"terminalType\":" + std::string(c.terminalType) + "}";
      // Without this check a result shorter than the tail would make the unsigned subtraction
      // below wrap around, and substr would throw.
      ASSERT_GE(json.size(), tail.size());
      EXPECT_EQ(json.substr(json.size() - tail.size()), tail) << json;
      // The target repeats the last segment with the lookup operator filled in.
      const size_t target = json.find(",\"target\":{");
      ASSERT_NE(target, std::string::npos);
      // Cutting at the target keeps the resolved segments before it, which have their own
      // lookupOperator keys, from satisfying the search.
      const std::string targetJson = json.substr(target);
      // The trailing modelLabel key ties the match to the target object. The terminal type can
      // hold a lookupOperator too, but there operandPythonType follows it.
      EXPECT_NE(targetJson.find("\"lookupOperator\":" + quoted(c.reasonOrOperator) + ",\"modelLabel\""),
                std::string::npos)
          << json;
      // names() also picks up the target's name, which comes after the segments: "author__name"
      // yields author, name, name.
      std::vector<std::string> expected = c.segments;
      expected.push_back(c.segments.back());
      EXPECT_EQ(names(json), expected);
    } else {
      // A failure document has its own shape, starting with missingSegment, which is null when the
      // path is empty or ends on a non-relation where a relation is required.
      const std::string head = "{\"missingSegment\":" + quoted(c.missingSegment) + ",\"reason\":" +
                               quoted(c.reasonOrOperator) + ",\"resolved\":false,\"resolvedSegments\":";
      ASSERT_EQ(json.substr(0, head.size()), head) << json;
      // An empty path gives null for the segments, whereas a path whose first piece is unknown
      // gives an empty array.
      if (std::string(c.reasonOrOperator) == "empty") {
        EXPECT_EQ(json.substr(head.size()), "null}");
      } else {
        // names() returns an empty list for both null and [], so the bracket has to be checked
        // separately.
        EXPECT_EQ(json[head.size()], '[') << json;
        EXPECT_EQ(names(json), c.segments);
      }
    }
  }
}

// The numbers passed to segment are line positions in the fixture's models.py, so adding or
// removing lines above those fields there means updating them here.
TEST(LookupResolution, WholeDocuments) {
  const std::string fp = modelsPath();
  // Builds the expected JSON of one segment. Column 4, a null fieldPath and the static source are
  // fixed because they hold for each field used in this test; nullptr for related, direction or op
  // turns into null through quoted().
  auto segment = [&](const std::string& model, const std::string& name, int line, const std::string& kind,
                     bool relation, const char* related, const char* direction, const char* op) {
    return "{\"column\":4,\"fieldKind\":\"" + kind + "\",\"fieldPath\":null,\"filePath\":\"" + fp +
           "\",\"isRelation\":" + (relation ? "true" : "false") + ",\"line\":" + std::to_string(line) +
           ",\"lookupOperator\":" + quoted(op) + ",\"modelLabel\":\"" + model + "\",\"name\":\"" + name +
           "\",\"relatedModelLabel\":" + quoted(related) + ",\"relationDirection\":" + quoted(direction) +
           ",\"source\":\"static\"}";
  };
  const std::string author = segment(kBook, "author", 25, "ForeignKey", true, kAuthor, "forward", nullptr);
  const std::string name = segment(kAuthor, "name", 10, "CharField", false, nullptr, nullptr, nullptr);

  // With no lookup operator the target is identical to the last segment, so the same string serves
  // for both.
  EXPECT_EQ(resolveLookupPath(state(), kBook, "-author__name", "order_by"),
            "{\"baseModelLabel\":\"library.Book\",\"lookupOperator\":null,\"resolved\":true,"
            "\"resolvedSegments\":[" + author + "," + name + "],\"target\":" + name +
            ",\"terminalType\":{\"isTransformed\":false,\"outputFieldKind\":\"CharField\",\"pythonType\":\"str\"}}");

  // Only the target carries "in"; the same field among the resolved segments keeps a null
  // operator. The operand type is a list because "in" takes several values of the field's type.
  EXPECT_EQ(resolveLookupPath(state(), kBook, "price__in", "filter"),
            "{\"baseModelLabel\":\"library.Book\",\"lookupOperator\":\"in\",\"resolved\":true,"
            "\"resolvedSegments\":[" + segment(kBook, "price", 24, "DecimalField", false, nullptr, nullptr, nullptr) +
            "],\"target\":" + segment(kBook, "price", 24, "DecimalField", false, nullptr, nullptr, "in") +
            ",\"terminalType\":{\"isTransformed\":false,\"lookupOperator\":\"in\",\"operandPythonType\":"
            "\"list[decimal.Decimal]\",\"outputFieldKind\":\"DecimalField\",\"pythonType\":\"decimal.Decimal\"}}");

  // A reverse entry carries the position of the relation that produced it.
  EXPECT_EQ(resolveLookupPath(state(), kAuthor, "book_set__isnull", "filter"),
            "{\"baseModelLabel\":\"library.Author\",\"lookupOperator\":\"isnull\",\"resolved\":true,"
            "\"resolvedSegments\":[" +
                segment(kAuthor, "book_set", 25, "reverse_ForeignKey", true, kBook, "reverse", nullptr) +
                "],\"target\":" +
                segment(kAuthor, "book_set", 25, "reverse_ForeignKey", true, kBook, "reverse", "isnull") +
                ",\"terminalType\":null}");

  // "values" accepts no lookups, so icontains counts as one more step to walk. The step fails at
  // name, which is not a relation, so name is both the reported segment and the last resolved one.
  EXPECT_EQ(resolveLookupPath(state(), kBook, "author__name__icontains", "values"),
            "{\"missingSegment\":\"name\",\"reason\":\"non_relation_intermediate\",\"resolved\":false,"
            "\"resolvedSegments\":[" + author + "," + name + "]}");
}

// A segment without a model label has no describing entry: the fallbacks fill its object.
TEST(LookupResolution, SegmentWithoutModelLabelUsesFallbacks) {
  ModelGraph graph;
  FieldEntry e;
  e.name = "x";
  e.fieldKind = "IntegerField";
  // The position and source are set to real values so that the nulls and "static" expected below
  // can only come from the fallbacks, not from this entry.
  e.filePath = "m.py";
  e.line = 3;
  e.column = 4;
  e.source = RecordSource::Surface;
  // The graph stores a pointer, so the entry has to stay alive until the path has been resolved.
  graph.fieldsByModel[""].push_back(&e);
  EXPECT_EQ(resolveLookupPath(graph, "", "x__gt", "filter"),
            "{\"baseModelLabel\":\"\",\"lookupOperator\":\"gt\",\"resolved\":true,\"resolvedSegments\":["
            "{\"column\":null,\"fieldKind\":\"IntegerField\",\"fieldPath\":null,\"filePath\":null,"
            "\"isRelation\":false,\"line\":null,\"lookupOperator\":null,\"modelLabel\":\"\",\"name\":\"x\","
            "\"relatedModelLabel\":null,\"relationDirection\":null,\"source\":\"static\"}],\"target\":"
            "{\"column\":null,\"fieldKind\":\"IntegerField\",\"fieldPath\":null,\"filePath\":null,"
            "\"isRelation\":false,\"line\":null,\"lookupOperator\":\"gt\",\"modelLabel\":\"\",\"name\":\"x\","
            "\"relatedModelLabel\":null,\"relationDirection\":null,\"source\":\"static\"},\"terminalType\":"
            "{\"isTransformed\":false,\"lookupOperator\":\"gt\",\"operandPythonType\":\"int\","
            "\"outputFieldKind\":\"IntegerField\",\"pythonType\":\"int\"}}");
}

// Texts are escaped, and "+" and alias entries get no special treatment here.
TEST(LookupResolution, HiddenEntriesResolveAndTextsAreEscaped) {
  // A separate state is built because the extra entries must be in the index before the graph is
  // made, and the shared state must stay as the other tests expect it.
  const engine::NativeState s = fixtureState({testing::reverseEntry("library.Tag", "book_tags+", kBook, RecordSource::Surface),
                                              testing::reverseEntry("library.Tag", "q\"\tx", kBook, RecordSource::RelatedQueryAlias)});
  // The "+" belongs to the segment name, and the path is still split at the double underscore
  // after it.
  const std::string hidden = resolveLookupPath(s, "library.Tag", "book_tags+__title", "filter");
  EXPECT_EQ(names(hidden), (std::vector<std::string>{"book_tags+", "title", "title"})) << hidden;
  const std::string alias = resolveLookupPath(s, "library.Tag", "q\"\tx", "filter");
  // names() cannot be used here, as its pattern stops at the first quote, even an escaped one. The
  // literal stands for a backslash before the quote and a backslash followed by t for the tab.
  EXPECT_NE(alias.find("\"name\":\"q\\\"\\tx\""), std::string::npos) << alias;
  // Here the entry's own source is reported, unlike the fallback case above.
  EXPECT_NE(alias.find("\"source\":\"related_query_alias\""), std::string::npos) << alias;
}

}  // namespace
}  // namespace ormsight::lookup_paths
