// Lookup paths (`author__name__icontains`, `-created__year`) judged as Django's query
// machinery judges them against a registry: fields by name or attribute name (`author_id`),
// `pk`, reverse relations by their query name (never their accessor), relations traversed,
// then the transforms and lookups that each field class registers. Filters take transforms
// and a final lookup; order_by and values take field paths followed by transforms only, and
// order_by also a leading "-" and "?".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "django/lookup_registrations.h"
#include "django/model_registry.h"

namespace ormsight::django {

enum class LookupMethod : uint8_t { Filter, OrderBy, Values };

// The kind of path an ORM method takes: filter, exclude, get, get_or_create,
// update_or_create and friends take filters; order_by takes orderings; values, values_list,
// distinct and the like take field paths.
LookupMethod lookupMethodOf(std::string_view ormMethod);

struct LookupVerdict {
  bool valid = false;
  std::string reason;                     // why not, in Django's words where it has them
  std::vector<const DjangoField*> fields; // the fields the path goes through, in order
  std::vector<std::string> transforms;    // after the last field
  std::string lookup;                     // filters: the final lookup ("exact" when implied)
};

class DjangoLookups {
 public:
  // Both must outlive this; `registrations` adds the project's own lookups and transforms.
  explicit DjangoLookups(const DjangoRegistry& registry, const std::vector<LookupRegistration>& registrations = {});

  LookupVerdict judge(std::string_view modelLabel, std::string_view path, LookupMethod method) const;

  // The transforms and lookups Django registers for a field class (its Django class name).
  static std::vector<std::string_view> transformsOf(std::string_view djangoClass);
  static std::vector<std::string_view> lookupsOf(std::string_view djangoClass);

 private:
  const DjangoModel* model(std::string_view label) const;
  std::optional<std::string> transformOutput(const std::vector<std::string>& chain, std::string_view name) const;
  bool hasLookup(const std::vector<std::string>& chain, std::string_view name) const;
  const DjangoRegistry& registry_;
  const std::vector<LookupRegistration>& registrations_;
};

}  // namespace ormsight::django
