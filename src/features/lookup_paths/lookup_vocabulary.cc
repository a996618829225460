/*
 * Answers questions about the pieces of an ORM path from fixed tables, with no model graph at hand
 * and nothing remembered between calls. A path is trimmed, cut at its "__" separators, and the
 * pieces after a field are read by testing each one against the kind the previous transform
 * produced. The kind reached that way can be mapped to a Python type, from which the operand type
 * of the final lookup is built. Names and kinds come back as views into the tables or the caller's
 * text, so that text must outlive them.
 */
#include "features/lookup_paths/lookup_vocabulary.h"

#include <algorithm>

#include "features/unicode_whitespace.h"

namespace ormsight::lookup_paths {

namespace {

// N must equal the number of names written in the table: a spare slot would be an empty view, and
// an empty name would then be found.
template <size_t N>
bool contains(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 5> kLookupAccepting = {
    "get", "filter", "exclude", "get_or_create", "update_or_create"};
constexpr std::array<std::string_view, 2> kRelationOnly = {"select_related", "prefetch_related"};
constexpr std::array<std::string_view, 4> kLoading = {"only", "defer", "select_related",
                                                      "prefetch_related"};

struct PythonTypeRow {
  std::string_view fieldKind;
  std::string_view pythonType;
};

constexpr PythonTypeRow kPythonTypes[] = {
    {"CharField", "str"},
    {"TextField", "str"},
    {"SlugField", "str"},
    {"URLField", "str"},
    {"EmailField", "str"},
    {"FilePathField", "str"},
    {"GenericIPAddressField", "str"},
    {"IPAddressField", "str"},
    {"CommaSeparatedIntegerField", "str"},
    {"FileField", "str"},
    {"ImageField", "str"},
    {"IntegerField", "int"},
    {"BigIntegerField", "int"},
    {"SmallIntegerField", "int"},
    {"PositiveIntegerField", "int"},
    {"PositiveSmallIntegerField", "int"},
    {"PositiveBigIntegerField", "int"},
    {"AutoField", "int"},
    {"BigAutoField", "int"},
    {"SmallAutoField", "int"},
    {"FloatField", "float"},
    {"DecimalField", "decimal.Decimal"},
    {"BooleanField", "bool"},
    {"NullBooleanField", "bool"},
    {"DateField", "datetime.date"},
    {"DateTimeField", "datetime.datetime"},
    {"TimeField", "datetime.time"},
    {"DurationField", "datetime.timedelta"},
    {"UUIDField", "uuid.UUID"},
    {"BinaryField", "bytes"},
    // JSONField, GeneratedField and the relation kinds map to "Any" like every unlisted kind.
};

// These lookups take a str whatever the field holds, so icontains on an IntegerField still has a
// str operand.
constexpr std::array<std::string_view, 8> kStringOperands = {
    "contains", "icontains", "startswith", "istartswith",
    "endswith", "iendswith", "regex",      "iregex"};
// Transforms used as the final lookup compare with an integer; iso_year and iso_week_day are
// included for completeness although they are not lookup names.
constexpr std::array<std::string_view, 11> kIntegerOperands = {
    "year", "month", "day",    "week",     "week_day",    "quarter",
    "hour", "minute", "second", "iso_year", "iso_week_day"};

}  // namespace

// Each name may appear in one row only, because applicableTransform stops at the first row with
// that name. The iso_ rows are missing from kLookupNames, so they read only where they apply:
// iso_year ends a path on a DateField but not on a CharField.
const std::array<LookupTransform, 13> kLookupTransforms = {{
    {"year", "IntegerField", {"DateField", "DateTimeField"}},
    {"month", "IntegerField", {"DateField", "DateTimeField"}},
    {"day", "IntegerField", {"DateField", "DateTimeField"}},
    {"hour", "IntegerField", {"TimeField", "DateTimeField"}},
    {"minute", "IntegerField", {"TimeField", "DateTimeField"}},
    {"second", "IntegerField", {"TimeField", "DateTimeField"}},
    {"date", "DateField", {"DateTimeField", ""}},
    {"time", "TimeField", {"DateTimeField", ""}},
    {"week", "IntegerField", {"DateField", "DateTimeField"}},
    {"week_day", "IntegerField", {"DateField", "DateTimeField"}},
    {"quarter", "IntegerField", {"DateField", "DateTimeField"}},
    {"iso_year", "IntegerField", {"DateField", "DateTimeField"}},
    {"iso_week_day", "IntegerField", {"DateField", "DateTimeField"}},
}};

const std::array<std::string_view, 28> kLookupNames = {
    "exact",   "iexact",     "contains",    "icontains", "in",        "gt",     "gte",
    "lt",      "lte",        "startswith",  "istartswith", "endswith", "iendswith", "range",
    "isnull",  "regex",      "iregex",      "date",      "year",      "month",  "day",
    "week",    "week_day",   "quarter",     "time",      "hour",      "minute", "second"};

bool isLookupAcceptingMethod(std::string_view method) { return contains(kLookupAccepting, method); }
bool isRelationOnlyMethod(std::string_view method) { return contains(kRelationOnly, method); }
bool isLoadingMethod(std::string_view method) { return contains(kLoading, method); }

std::string_view normaliseLookupPath(std::string_view path, std::string_view method) {
  std::string_view trimmed = trimUnicodeWhiteSpace(path);
  // Trimming comes first so that " -created" still loses its dash. One dash at most is removed:
  // "--created" becomes "-created".
  if (method == "order_by" && !trimmed.empty() && trimmed.front() == '-') trimmed.remove_prefix(1);
  return trimmed;
}

std::vector<std::string_view> splitLookupPieces(std::string_view path) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    const size_t sep = path.find("__", start);
    if (sep == std::string_view::npos) break;
    pieces.push_back(path.substr(start, sep - start));
    start = sep + 2;
  }
  // The rest after the last separator is always a piece: "author__name" is cut at 6, start becomes
  // 8 and "name" is left, while "author__" leaves an empty piece.
  pieces.push_back(path.substr(start));
  return pieces;
}

size_t countDoubleUnderscores(std::string_view name) {
  size_t count = 0;
  // Stepping by two matches how splitLookupPieces cuts, so the count is its number of pieces minus
  // one: "a___b" has 1 and "a____b" has 2.
  for (size_t at = name.find("__"); at != std::string_view::npos; at = name.find("__", at + 2)) {
    ++count;
  }
  return count;
}

const LookupTransform* applicableTransform(std::string_view name, std::string_view fieldKind) {
  for (const LookupTransform& t : kLookupTransforms) {
    if (t.name != name) continue;
    for (std::string_view kind : t.inputKinds) {
      // Without the empty test, an empty field kind would match the unused slot of the date and
      // time rows.
      if (!kind.empty() && kind == fieldKind) return &t;
    }
    return nullptr;
  }
  return nullptr;
}

bool isLookupName(std::string_view name) { return contains(kLookupNames, name); }

std::string_view pythonTypeOf(std::string_view fieldKind) {
  for (const PythonTypeRow& row : kPythonTypes) {
    if (row.fieldKind == fieldKind) return row.pythonType;
  }
  return "Any";
}

// The container forms wrap the field's type, so "in" on int gives "list[int]" and "range" gives
// "tuple[int, int]". Names with no rule of their own, such as exact or gte, compare with the
// field's own type.
std::string operandPythonType(std::string_view lookupOperator, std::string_view fieldPythonType) {
  const std::string t(fieldPythonType);
  if (lookupOperator == "in") return "list[" + t + "]";
  if (lookupOperator == "range") return "tuple[" + t + ", " + t + "]";
  if (lookupOperator == "isnull") return "bool";
  if (contains(kStringOperands, lookupOperator) || lookupOperator == "has_key") return "str";
  if (lookupOperator == "has_keys" || lookupOperator == "has_any_keys") return "list[str]";
  if (contains(kIntegerOperands, lookupOperator)) return "int";
  if (lookupOperator == "date") return "datetime.date";
  if (lookupOperator == "time") return "datetime.time";
  return t;
}

LookupTail readLookupTail(std::string_view fieldKind, std::span<const std::string_view> segments) {
  LookupTail tail;
  tail.outputKind = fieldKind;
  for (size_t i = 0; i < segments.size(); ++i) {
    const std::string_view segment = segments[i];
    // A transform is tried before a lookup name, since names like year are both. On a
    // DateTimeField, date, year, gte goes to DateField, then IntegerField, and ends with gte as
    // the operator. A final year on a DateField therefore sets no operator, while on a CharField
    // it becomes the operator and the kind stays CharField.
    if (const LookupTransform* t = applicableTransform(segment, tail.outputKind)) {
      tail.outputKind = t->outputKind;
      tail.transformed = true;
      continue;
    }
    if (i + 1 == segments.size() && isLookupName(segment)) {
      tail.lookupOperator = segment;
      break;
    }
    // A lookup name before the last position also lands here, as icontains does in icontains, year
    // on a CharField.
    tail.offendingSegment = segment;
    return tail;
  }
  tail.reads = true;
  return tail;
}

}  // namespace ormsight::lookup_paths
