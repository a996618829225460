// What well-known Django libraries add at run time, from a metaclass or a field's
// contribute_to_class, which no reading of class bodies can see. Kept to libraries whose
// users would otherwise get wrong answers on every model that uses them; each entry names
// the library class and says what it adds, as the library's source does.
#pragma once

#include <span>
#include <string_view>

#include "django/django_fields.h"

namespace ormsight::django {

// Field classes that do not derive from a concrete Django field: what Django reports for them.
struct KnownFieldClass {
  std::string_view qualifiedName;    // e.g. "taggit.managers.TaggableManager"
  BuiltinField answers;              // the Django class and internal type reported
  std::string_view defaultTarget;    // the related model when no `to` is given
  std::string_view companionName;    // a field it adds beside itself ("tagged_items"), or empty
  std::string_view companionTarget;  // that field's related model (a GenericRelation)
};
const KnownFieldClass* knownFieldClass(std::string_view qualifiedName);

// Fields a model base's metaclass adds to every concrete model deriving from it.
struct ContributedField {
  std::string_view name;
  std::string_view fieldClass;  // a Django field class name
};
std::span<const ContributedField> fieldsAddedByBase(std::string_view qualifiedBase);

}  // namespace ormsight::django
