/*
 * Holds the built-in member tables as constant literals and turns them into one flat list of rows
 * on first use. makeCatalogue lays the blocks down in a fixed order, copying the synchronous
 * members from the tables and deriving the asynchronous ones from their base rows. The public
 * functions hand out parts of that list by position, so the block order, the two counts and the
 * slice offsets must change together. Once built, the list is only read and lives until the
 * process ends, which lets callers keep the spans and references they get.
 */
#include "features/orm_members_catalogue.h"

#include <array>
#include <vector>

namespace ormsight {

namespace {

// A table row of plain pointers, which lets the tables be compile-time constants. No pointer may
// be null, because rowOf builds strings from them.
struct BaseRow {
  // The key findBase searches by, so a name may stand only once per table. `delete` is in both
  // tables, with a different signature in each.
  const char* name;
  const char* signature;
  const char* documentation;
  // Can differ from what the signature shows: `values` reads `-> QuerySet` but carries "unknown",
  // as its results are dictionaries and not model instances.
  const char* returnKind;
};

// The catalogue's first block keeps this order. The size is part of the type: a 44th row does not
// compile until it is raised, and a size above the number of rows would leave null pointers at the
// end, which rowOf cannot take.
constexpr std::array<BaseRow, 43> kQuerysetBase = {{
    {"all", "() -> QuerySet", "Return a copy of the current QuerySet.", "queryset"},
    {"alias", "(**kwargs) -> QuerySet",
     "Same as annotate(), but instead of annotating objects in the QuerySet, save the expression "
     "for later reuse with other QuerySet methods.",
     "queryset"},
    {"annotate", "(*args, **kwargs) -> QuerySet",
     "Annotate each object in the QuerySet with the provided expressions.", "queryset"},
    {"filter", "(*args, **kwargs) -> QuerySet",
     "Return a new QuerySet containing objects that match the given lookup parameters.", "queryset"},
    {"exclude", "(*args, **kwargs) -> QuerySet",
     "Return a new QuerySet containing objects that do NOT match the given lookup parameters.",
     "queryset"},
    {"order_by", "(*fields) -> QuerySet", "Order the QuerySet by the given fields.", "queryset"},
    {"reverse", "() -> QuerySet", "Reverse the order in which elements are returned.", "queryset"},
    {"distinct", "(*fields) -> QuerySet", "Return a new QuerySet with SELECT DISTINCT.", "queryset"},
    {"values", "(*fields, **expressions) -> QuerySet",
     "Return a QuerySet of dictionaries instead of model instances.", "unknown"},
    {"values_list", "(*fields, flat=False, named=False) -> QuerySet",
     "Return a QuerySet of tuples (or flat values) instead of model instances.", "unknown"},
    {"dates", "(field, kind, order=\"ASC\") -> QuerySet",
     "Return a QuerySet of datetime.date objects representing available dates.", "unknown"},
    {"datetimes", "(field_name, kind, order=\"ASC\", tzinfo=None) -> QuerySet",
     "Return a QuerySet of datetime.datetime objects representing available datetimes.", "unknown"},
    {"none", "() -> QuerySet", "Return an empty QuerySet.", "queryset"},
    {"union", "(*other_qs, all=False) -> QuerySet", "Use SQL UNION to combine two or more QuerySets.",
     "queryset"},
    {"intersection", "(*other_qs) -> QuerySet",
     "Use SQL INTERSECT to return shared elements of two or more QuerySets.", "queryset"},
    {"difference", "(*other_qs) -> QuerySet",
     "Use SQL EXCEPT to keep only elements in this QuerySet but not in the others.", "queryset"},
    {"select_related", "(*fields) -> QuerySet",
     "Return a QuerySet that follows foreign-key relationships, selecting additional related-object "
     "data.",
     "queryset"},
    {"prefetch_related", "(*lookups) -> QuerySet",
     "Return a QuerySet that prefetches related objects in a separate query.", "queryset"},
    {"extra",
     "(select=None, where=None, params=None, tables=None, order_by=None, select_params=None) -> "
     "QuerySet",
     "Add extra SQL to the query. Deprecated in favor of annotate/filter.", "queryset"},
    {"defer", "(*fields) -> QuerySet", "Defer loading of specified fields until accessed.", "queryset"},
    {"only", "(*fields) -> QuerySet", "Load only the specified fields immediately.", "queryset"},
    {"using", "(alias) -> QuerySet", "Select which database this QuerySet will use.", "queryset"},
    {"select_for_update", "(nowait=False, skip_locked=False, of=(), no_key=False) -> QuerySet",
     "Return a QuerySet with SELECT ... FOR UPDATE.", "queryset"},
    {"raw", "(raw_query, params=(), translations=None, using=None) -> RawQuerySet",
     "Execute a raw SQL query.", "unknown"},
    {"get", "(*args, **kwargs) -> Model", "Return a single object matching the given lookup parameters.",
     "instance"},
    {"create", "(**kwargs) -> Model", "Create a new object, save it, and return it.", "instance"},
    {"get_or_create", "(defaults=None, **kwargs) -> tuple[Model, bool]",
     "Look up an object, creating one if necessary. Returns a tuple of (object, created).", "unknown"},
    {"update_or_create", "(defaults=None, create_defaults=None, **kwargs) -> tuple[Model, bool]",
     "Update an object, creating one if necessary. Returns a tuple of (object, created).", "unknown"},
    {"bulk_create",
     "(objs, batch_size=None, ignore_conflicts=False, update_conflicts=False, update_fields=None, "
     "unique_fields=None) -> list[Model]",
     "Insert the provided list of objects into the database in an efficient manner.", "scalar"},
    {"bulk_update", "(objs, fields, batch_size=None) -> int",
     "Update the given fields on the provided model instances in an efficient manner.", "scalar"},
    {"update", "(**kwargs) -> int", "Update all elements in the current QuerySet with the given parameters.",
     "scalar"},
    {"delete", "() -> tuple[int, dict[str, int]]", "Delete all objects in this QuerySet.", "scalar"},
    {"count", "() -> int", "Return the number of objects in the QuerySet.", "scalar"},
    {"in_bulk", "(id_list=None, *, field_name=\"pk\") -> dict",
     "Return a dictionary mapping each of the given IDs to the object with that ID.", "scalar"},
    {"iterator", "(chunk_size=None) -> Iterator",
     "Evaluate the QuerySet and return an iterator over the results.", "unknown"},
    {"latest", "(*fields) -> Model",
     "Return the latest object in the table using the provided field(s) for ordering.", "instance"},
    {"earliest", "(*fields) -> Model",
     "Return the earliest object in the table using the provided field(s) for ordering.", "instance"},
    {"first", "() -> Model | None", "Return the first object matched by the QuerySet, or None.", "instance"},
    {"last", "() -> Model | None", "Return the last object matched by the QuerySet, or None.", "instance"},
    {"aggregate", "(*args, **kwargs) -> dict",
     "Return a dictionary of aggregate values computed over the QuerySet.", "scalar"},
    {"exists", "() -> bool", "Return True if the QuerySet contains any results.", "scalar"},
    {"contains", "(obj) -> bool", "Return True if the QuerySet contains the given object.", "scalar"},
    {"explain", "(format=None, **options) -> str", "Return a string of the QuerySet's execution plan.",
     "scalar"},
}};

// The QuerySet members that have an asynchronous variant, in the order the variants are listed.
constexpr std::array<const char*, 18> kQuerysetAsync = {
    "iterator", "count", "exists", "first", "last", "get", "create", "get_or_create",
    "update_or_create", "bulk_create", "bulk_update", "update", "delete", "latest", "earliest",
    "in_bulk", "contains", "aggregate"};

// Stands outside both tables because managers offer it and QuerySets do not. makeCatalogue puts it
// directly after the QuerySet block, where querysetRows() ends just before it.
constexpr BaseRow kGetQueryset = {"get_queryset", "() -> QuerySet", "Return a new QuerySet object.",
                                  "queryset"};

// Separate from the QuerySet table because names overlap: `delete` takes `using` and
// `keep_parents` here and nothing there.
constexpr std::array<BaseRow, 10> kInstanceBase = {{
    {"save", "(force_insert=False, force_update=False, using=None, update_fields=None) -> None",
     "Save the current instance to the database.", "none"},
    {"delete", "(using=None, keep_parents=False) -> tuple[int, dict[str, int]]",
     "Delete the current instance from the database.", "scalar"},
    {"full_clean", "(exclude=None, validate_unique=True) -> None",
     "Call clean_fields(), clean(), and validate_unique() on the model.", "none"},
    {"clean", "() -> None", "Hook for custom model-level validation.", "none"},
    {"clean_fields", "(exclude=None) -> None", "Validate all fields on the model.", "none"},
    {"validate_unique", "(exclude=None) -> None", "Check unique constraints on the model.", "none"},
    {"validate_constraints", "(exclude=None) -> None", "Check all constraints defined in Meta.constraints.",
     "none"},
    {"refresh_from_db", "(using=None, fields=None) -> None", "Reload field values from the database.",
     "none"},
    {"serializable_value", "(field_name) -> Any", "Return the value of the field for serialization purposes.",
     "scalar"},
    {"get_deferred_fields", "() -> set[str]", "Return a set containing names of deferred fields on this instance.",
     "scalar"},
}};

// Each name must be spelled as in kInstanceBase, where asyncRowOf looks it up. The order here is
// the order of the last catalogue block.
constexpr std::array<const char*, 5> kInstanceAsync = {"save", "delete", "refresh_from_db", "clean",
                                                        "full_clean"};

// 43 + 18 = 61. Positions start at 0, so this is both the length of the QuerySet block and the
// index of the get_queryset row.
constexpr size_t kQuerysetCount = kQuerysetBase.size() + kQuerysetAsync.size();  // 61
// 10 + 5 = 15, which puts the instance block at indexes 62 to 76.
constexpr size_t kInstanceCount = kInstanceBase.size() + kInstanceAsync.size();  // 15

// Copies the three texts into owned strings, while returnKind stays a view of the table's literal.
// That view cannot dangle, since literals last as long as the program.
BuiltinMemberRow rowOf(const BaseRow& base) {
  return {base.name, base.signature, base.documentation, base.returnKind};
}

// Linear search by content; the reference returned points into the constant table itself, so it
// stays valid after the call.
template <size_t N>
const BaseRow& findBase(const std::array<BaseRow, N>& rows, std::string_view name) {
  // The string_view on the left makes this a comparison of characters. Two `const char*` operands
  // would compare addresses instead.
  for (const BaseRow& row : rows)
    if (name == row.name) return row;
  // A variant name that is missing from its table would end here and take the signature of `all`
  // or `save` without any error, so check the spelling when adding one.
  return rows[0];  // unreachable: every variant names a base row of its table
}

// The variant "a" + X of base row X: X's signature and return kind, a documentation line of
// its own. aiterator is the one variant whose signature differs from its base.
template <size_t N>
BuiltinMemberRow asyncRowOf(const std::array<BaseRow, N>& rows, std::string_view baseName) {
  // The caller passes the table, which decides between the two `delete` rows: `adelete` of a
  // QuerySet takes no arguments, `adelete` of an instance takes `using` and `keep_parents`.
  const BaseRow& base = findBase(rows, baseName);
  // Starting from a full copy is what carries the signature and return kind over; the lines below
  // replace only what differs. For `count` the result is `acount`, "() -> int", "scalar", with the
  // text "Async version of count()."
  BuiltinMemberRow row = rowOf(base);
  row.name = "a" + std::string(baseName);
  row.documentation = "Async version of " + std::string(baseName) + "().";
  if (baseName == "iterator") row.signature = "(chunk_size=None) -> AsyncIterator";
  return row;
}

// The push order is the contract behind the slices below: 43 base rows, 18 variants, get_queryset,
// 10 instance rows, 5 variants. A row added to a table shifts the later blocks, and the counts
// follow because they come from the table sizes.
std::vector<BuiltinMemberRow> makeCatalogue() {
  std::vector<BuiltinMemberRow> rows;
  // 61 + 1 + 15 = 77 rows, so the vector is allocated once.
  rows.reserve(kQuerysetCount + 1 + kInstanceCount);
  for (const BaseRow& base : kQuerysetBase) rows.push_back(rowOf(base));
  for (const char* name : kQuerysetAsync) rows.push_back(asyncRowOf(kQuerysetBase, name));
  // Must come right after the variants: getQuerysetRow() finds it by position, not by name.
  rows.push_back(rowOf(kGetQueryset));
  for (const BaseRow& base : kInstanceBase) rows.push_back(rowOf(base));
  for (const char* name : kInstanceAsync) rows.push_back(asyncRowOf(kInstanceBase, name));
  return rows;
}

// Built by the first caller; the language makes the initialisation of a local static happen once
// even when several threads arrive together.
const std::vector<BuiltinMemberRow>& catalogue() {
  // The vector is allocated and never deleted, so rows can still be read by code that runs during
  // static destruction at exit.
  static const std::vector<BuiltinMemberRow>* rows = new std::vector<BuiltinMemberRow>(makeCatalogue());
  return *rows;
}

}  // namespace

// The vector converts to a span without copying, so callers see the shared rows.
std::span<const BuiltinMemberRow> builtinCatalogue() { return catalogue(); }

// Indexes 0 to 60, the base rows and their variants; get_queryset at 61 is left out.
std::span<const BuiltinMemberRow> querysetRows() { return builtinCatalogue().subspan(0, kQuerysetCount); }

// Index 61 is the 62nd row, the first one past the QuerySet block.
const BuiltinMemberRow& getQuerysetRow() { return catalogue()[kQuerysetCount]; }

// The + 1 steps over get_queryset: the slice starts at index 62 and its 15 rows reach the end of
// the list.
std::span<const BuiltinMemberRow> instanceRows() {
  return builtinCatalogue().subspan(kQuerysetCount + 1, kInstanceCount);
}

}  // namespace ormsight
