// Django's own field classes, as Django's source defines them: what each one's
// get_internal_type() answers and whether it is a relation. Custom field classes take the
// answers of the Django class they derive from.
#pragma once

#include <string_view>

namespace ormsight::django {

enum class Cardinality : uint8_t { None, ManyToOne, OneToOne, ManyToMany, OneToMany };

struct BuiltinField {
  std::string_view name;          // the class name, e.g. "EmailField"
  // What get_internal_type() answers, e.g. "CharField"; empty where Django leaves it to
  // Field's default, the name of the instance's own class (relations: a ForeignKey subclass
  // answers its own name).
  std::string_view internalType;
  Cardinality cardinality = Cardinality::None;
  bool isVirtual = false;         // no column of its own (GenericForeignKey, GenericRelation)
};

// The Django field class named by a fully qualified class path (`django.db.models.CharField`,
// `django.db.models.fields.related.ForeignKey`, `django.contrib.contenttypes.fields.GenericRelation`),
// or nullptr for anything else.
const BuiltinField* builtinField(std::string_view qualifiedName);

// True for the paths of django.db.models.Model.
bool isDjangoModelClass(std::string_view qualifiedName);

// True for the paths of Django's Manager and QuerySet classes.
bool isDjangoManagerClass(std::string_view qualifiedName);
bool isDjangoQuerySetClass(std::string_view qualifiedName);

}  // namespace ormsight::django
