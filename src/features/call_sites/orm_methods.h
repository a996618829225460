// The ORM methods the call-site pass knows: what each returns (to follow chains) and which of
// its arguments are lookups under which method's rules. Async variants (aget, acreate, ...)
// are listed with their own names and carry the rules of the method they wrap.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormsight::call_sites {

enum class Returns : uint8_t {
  Queryset,  // a queryset of the same model (filter, order_by, annotate, ...)
  Instance,  // one instance (get, first, create, ...), or for async variants what await gives
  Other,     // anything else (count, update, aggregate, get_or_create's tuple, ...)
};

enum class ArgRule : uint8_t {
  None,           // no lookups in the arguments themselves
  FilterKeywords, // keyword names are filter lookups (filter, exclude, get)
  GetOrCreate,    // as FilterKeywords, plus defaults= / create_defaults= dict keys
  ValueKeywords,  // keyword names are field names set (create, update)
  OutputKeywords, // keyword names are new names (annotate, alias, aggregate)
  Strings,        // positional string arguments are paths (order_by, values, only, ...)
  InBulk,         // field_name= is a path
};

struct OrmMethod {
  std::string_view name;
  Returns returns;
  ArgRule rule;
  std::string_view lookupMethod;  // the lookupMethod reported for its argument lookups
  bool isAsync;                   // the call gives a coroutine; `await` gives `returns`
  bool managerOnly;               // get_queryset: on managers and related managers only
};

// The method called `name`, or null when the pass does not know it.
const OrmMethod* findOrmMethod(std::string_view name);

}  // namespace ormsight::call_sites
