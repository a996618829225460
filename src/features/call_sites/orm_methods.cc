/*
 * Keeps a compile-time table of ORM method names and finds names in it by binary search. Each row
 * says what the call returns, how its arguments are read, which method its lookups are reported
 * under, whether the result has to be awaited and whether it belongs to managers only. Receiver
 * typing follows a chain such as `filter(...).first()` by asking for one name at a time and acting
 * on the row it gets. The rows are constants with static lifetime, so the returned pointers stay
 * valid for the whole run.
 */
#include "features/call_sites/orm_methods.h"

#include <algorithm>
#include <array>

namespace ormsight::call_sites {
namespace {

using R = Returns;
using A = ArgRule;

// Sorted by name for binary search.
constexpr OrmMethod kMethods[] = {
    {"aaggregate", R::Other, A::OutputKeywords, "aggregate", true, false},
    {"acount", R::Other, A::None, "", true, false},
    {"acreate", R::Instance, A::ValueKeywords, "create", true, false},
    {"aearliest", R::Instance, A::Strings, "earliest", true, false},
    {"aexists", R::Other, A::None, "", true, false},
    {"afirst", R::Instance, A::None, "", true, false},
    {"aget", R::Instance, A::FilterKeywords, "filter", true, false},
    {"aget_or_create", R::Other, A::GetOrCreate, "filter", true, false},
    {"aggregate", R::Other, A::OutputKeywords, "aggregate", false, false},
    {"ain_bulk", R::Other, A::InBulk, "in_bulk", true, false},
    {"alast", R::Instance, A::None, "", true, false},
    {"alatest", R::Instance, A::Strings, "latest", true, false},
    {"alias", R::Queryset, A::OutputKeywords, "annotate", false, false},
    {"all", R::Queryset, A::None, "", false, false},
    {"annotate", R::Queryset, A::OutputKeywords, "annotate", false, false},
    {"aupdate", R::Other, A::ValueKeywords, "update", true, false},
    {"aupdate_or_create", R::Other, A::GetOrCreate, "filter", true, false},
    {"count", R::Other, A::None, "", false, false},
    {"create", R::Instance, A::ValueKeywords, "create", false, false},
    {"defer", R::Queryset, A::Strings, "defer", false, false},
    {"delete", R::Other, A::None, "", false, false},
    {"distinct", R::Queryset, A::Strings, "distinct", false, false},
    {"earliest", R::Instance, A::Strings, "earliest", false, false},
    {"exclude", R::Queryset, A::FilterKeywords, "filter", false, false},
    {"exists", R::Other, A::None, "", false, false},
    {"extra", R::Queryset, A::None, "", false, false},
    {"filter", R::Queryset, A::FilterKeywords, "filter", false, false},
    {"first", R::Instance, A::None, "", false, false},
    {"get", R::Instance, A::FilterKeywords, "filter", false, false},
    {"get_or_create", R::Other, A::GetOrCreate, "filter", false, false},
    {"get_queryset", R::Queryset, A::None, "", false, true},
    {"in_bulk", R::Other, A::InBulk, "in_bulk", false, false},
    {"last", R::Instance, A::None, "", false, false},
    {"latest", R::Instance, A::Strings, "latest", false, false},
    {"none", R::Queryset, A::None, "", false, false},
    {"only", R::Queryset, A::Strings, "only", false, false},
    {"order_by", R::Queryset, A::Strings, "order_by", false, false},
    {"prefetch_related", R::Queryset, A::Strings, "prefetch_related", false, false},
    {"reverse", R::Queryset, A::None, "", false, false},
    {"select_for_update", R::Queryset, A::None, "", false, false},
    {"select_related", R::Queryset, A::Strings, "select_related", false, false},
    {"update", R::Other, A::ValueKeywords, "update", false, false},
    {"update_or_create", R::Other, A::GetOrCreate, "filter", false, false},
    {"using", R::Queryset, A::None, "", false, false},
    {"values", R::Queryset, A::Strings, "values", false, false},
    {"values_list", R::Queryset, A::Strings, "values_list", false, false},
};

// Runs during compilation. The strict `<` between neighbours rejects a duplicate name as well as a
// misplaced one. The order is by bytes, so a prefix comes first: `values` before `values_list`.
constexpr bool sortedByName() {
  for (size_t i = 1; i < std::size(kMethods); ++i) {
    if (!(kMethods[i - 1].name < kMethods[i].name)) return false;
  }
  return true;
}

}  // namespace

// The match is exact and case-sensitive: `Filter` and an empty name both give null.
const OrmMethod* findOrmMethod(std::string_view name) {
  // A row added out of order stops the build here; without this check the binary search could
  // silently miss names that are in the table.
  static_assert(sortedByName(), "kMethods must be sorted by name");
  // Gives the first row not less than `name`, which need not be a match: `filters` lands on
  // `first`.
  auto it = std::lower_bound(std::begin(kMethods), std::end(kMethods), name,
                             [](const OrmMethod& m, std::string_view n) { return m.name < n; });
  // The end test has to come first, since a name greater than `values_list` leaves no row to read.
  if (it == std::end(kMethods) || it->name != name) return nullptr;
  return &*it;
}

}  // namespace ormsight::call_sites
