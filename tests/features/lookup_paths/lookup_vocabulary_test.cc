/*
 * Checks the text rules behind lookup paths without a model graph: trimming and splitting a path,
 * reading the pieces after a field as transforms with an optional final lookup, and mapping field
 * kinds and lookups to Python types. The helpers get all their input as arguments, so the cases do
 * not depend on each other or on the fixture. The first and third tests loop over local tables,
 * the others compare single calls.
 */
#include "features/lookup_paths/lookup_vocabulary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormsight::lookup_paths {
namespace {

TEST(LookupVocabulary, SplittingAndCountingSeparators) {
  struct Case {
    std::string path;
    std::vector<std::string_view> pieces;
    size_t separators;
  };
  // There is one more piece than there are separators, because empty pieces are kept: "a____b" has
  // two separators and three pieces, the middle one empty.
  const Case cases[] = {
      {"", {""}, 0},
      {"a", {"a"}, 0},
      {"a__b", {"a", "b"}, 1},
      {"a___b", {"a", "_b"}, 1},  // left to right: the first two underscores separate
      {"a____b", {"a", "", "b"}, 2},
      {"___", {"", "_"}, 1},
      {"__a__", {"", "a", ""}, 2},
      {"week_day", {"week_day"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitLookupPieces(c.path), c.pieces) << c.path;
    EXPECT_EQ(countDoubleUnderscores(c.path), c.separators) << c.path;
  }
}

TEST(LookupVocabulary, Normalisation) {
  // Unicode spaces are trimmed at both ends first; otherwise the dash would not be the leading
  // character and would stay.
  EXPECT_EQ(normaliseLookupPath("\xE2\x80\x83-name\xC2\xA0", "order_by"), "name");
  EXPECT_EQ(normaliseLookupPath("--name", "order_by"), "-name");
  EXPECT_EQ(normaliseLookupPath(" -name", "filter"), "-name");
  EXPECT_EQ(normaliseLookupPath("-name", "Order_by"), "-name");
  EXPECT_EQ(normaliseLookupPath("- name", "order_by"), " name");  // trimmed before the '-' goes
}

TEST(LookupVocabulary, Tails) {
  struct Case {
    const char* kind;
    std::vector<std::string_view> segments;
    bool reads;
    // The output kind when the tail reads, otherwise the segment that stopped it.
    const char* outputKindOrOffending;
    bool transformed;
    const char* op;
  };
  // Each transform changes the kind seen by the next piece: date turns DateTimeField into
  // DateField, year turns that into IntegerField, and gt is left as the operator. Only the last
  // piece may be a lookup, so "exact" twice fails on the first one.
  const Case cases[] = {
      {"DateTimeField", {}, true, "DateTimeField", false, nullptr},
      {"DateTimeField", {"date", "year", "gt"}, true, "IntegerField", true, "gt"},
      {"DateTimeField", {"time", "hour"}, true, "IntegerField", true, nullptr},
      {"DateField", {"time"}, true, "DateField", false, "time"},  // final, not applicable
      {"DateField", {"time", "gt"}, false, "time", false, nullptr},
      {"TimeField", {"minute", "in"}, true, "IntegerField", true, "in"},
      {"CharField", {"iso_year"}, false, "iso_year", false, nullptr},  // transform, not a lookup name
      {"DateField", {"iso_week_day", "lte"}, true, "IntegerField", true, "lte"},
      {"CharField", {"exact", "exact"}, false, "exact", false, nullptr},
      {"ForeignKey", {"isnull"}, true, "ForeignKey", false, "isnull"},
  };
  for (const Case& c : cases) {
    const LookupTail tail = readLookupTail(c.kind, c.segments);
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.segments.size()));
    EXPECT_EQ(tail.reads, c.reads);
    if (c.reads) {
      EXPECT_EQ(tail.outputKind, c.outputKindOrOffending);
      EXPECT_EQ(tail.transformed, c.transformed);
      EXPECT_EQ(tail.lookupOperator.has_value(), c.op != nullptr);
      if (c.op) {
        EXPECT_EQ(*tail.lookupOperator, c.op);
      }
    } else {
      EXPECT_EQ(tail.offendingSegment, c.outputKindOrOffending);
    }
  }
}

TEST(LookupVocabulary, TypesAndOperands) {
  EXPECT_EQ(pythonTypeOf("PositiveBigIntegerField"), "int");
  EXPECT_EQ(pythonTypeOf("JSONField"), "Any");
  // Kind names are case-sensitive, and an unknown one falls back to Any.
  EXPECT_EQ(pythonTypeOf("charfield"), "Any");
  EXPECT_EQ(pythonTypeOf("DurationField"), "datetime.timedelta");
  // The operand type depends on the lookup: range wants a pair and "in" a list of the field's
  // type, week_day wants an int whatever the date type, and iexact keeps the field's type while
  // iregex takes a str.
  EXPECT_EQ(operandPythonType("range", "datetime.date"), "tuple[datetime.date, datetime.date]");
  EXPECT_EQ(operandPythonType("in", "Any"), "list[Any]");
  EXPECT_EQ(operandPythonType("week_day", "datetime.date"), "int");
  EXPECT_EQ(operandPythonType("date", "datetime.datetime"), "datetime.date");
  EXPECT_EQ(operandPythonType("time", "datetime.datetime"), "datetime.time");
  EXPECT_EQ(operandPythonType("iregex", "int"), "str");
  EXPECT_EQ(operandPythonType("iexact", "uuid.UUID"), "uuid.UUID");
  EXPECT_EQ(operandPythonType("has_keys", "Any"), "list[str]");
}

}  // namespace
}  // namespace ormsight::lookup_paths
