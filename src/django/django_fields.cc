/*
 * Decides from the text of a dotted path alone whether it names one of Django's own field, model,
 * manager or queryset classes. A field path must pass a check of its package prefix, and its last
 * segment is then looked up in a constant table. The three class predicates combine the same two
 * tests without the table. Nothing is loaded or changed here, so calls may come in any order.
 */
#include "django/django_fields.h"

#include <array>

#include "static_index/visitor/dotted_name.h"

namespace ormsight::django {

namespace {

using C = Cardinality;

// The size is written out: a row added without raising it fails to compile, while too large a size
// leaves rows with an empty name. Rows that stop after two values are plain fields with a column
// of their own.
constexpr std::array<BuiltinField, 40> kFields{{
    {"AutoField", "AutoField"},
    {"BigAutoField", "BigAutoField"},
    {"SmallAutoField", "SmallAutoField"},
    {"BigIntegerField", "BigIntegerField"},
    {"BinaryField", "BinaryField"},
    {"BooleanField", "BooleanField"},
    {"NullBooleanField", "NullBooleanField"},
    {"CharField", "CharField"},
    {"CommaSeparatedIntegerField", "CharField"},
    {"EmailField", "CharField"},
    {"URLField", "CharField"},
    {"SlugField", "SlugField"},
    {"TextField", "TextField"},
    {"DateField", "DateField"},
    {"DateTimeField", "DateTimeField"},
    {"TimeField", "TimeField"},
    {"DurationField", "DurationField"},
    {"DecimalField", "DecimalField"},
    {"FloatField", "FloatField"},
    {"IntegerField", "IntegerField"},
    {"SmallIntegerField", "SmallIntegerField"},
    {"PositiveIntegerField", "PositiveIntegerField"},
    {"PositiveSmallIntegerField", "PositiveSmallIntegerField"},
    {"PositiveBigIntegerField", "PositiveBigIntegerField"},
    {"FileField", "FileField"},
    {"ImageField", "FileField"},
    {"FilePathField", "FilePathField"},
    {"GenericIPAddressField", "GenericIPAddressField"},
    {"IPAddressField", "IPAddressField"},
    {"UUIDField", "UUIDField"},
    {"JSONField", "JSONField"},
    {"GeneratedField", "GeneratedField"},
    {"Field", "Field"},
    {"ForeignObject", "", C::ManyToOne},
    {"ForeignKey", "", C::ManyToOne},
    {"OneToOneField", "", C::OneToOne},
    {"ManyToManyField", "", C::ManyToMany},
    {"GenericRelation", "ManyToManyField", C::OneToMany, true},
    {"GenericForeignKey", "", C::ManyToOne, true},
    {"OrderWrt", "IntegerField"},
}};

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Django's models package re-exports its classes from several submodules; any path under it
// with the class's name names the same class.
bool inModelsPackage(std::string_view q) { return startsWith(q, "django.db.models."); }

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed.
const BuiltinField* builtinField(std::string_view q) {
  std::string_view name = lastSegment(q);
  bool generic = name == "GenericRelation" || name == "GenericForeignKey";
  // The package must fit the name: myapp.fields.CharField gives nullptr although CharField has a
  // row, and so does django.db.models.GenericRelation, because the two generic classes count only
  // under contenttypes.
  if (generic ? !startsWith(q, "django.contrib.contenttypes.") : !inModelsPackage(q)) {
    return nullptr;
  }
  for (const BuiltinField& f : kFields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool isDjangoModelClass(std::string_view q) { return lastSegment(q) == "Model" && inModelsPackage(q); }

bool isDjangoManagerClass(std::string_view q) {
  return (lastSegment(q) == "Manager" || lastSegment(q) == "BaseManager") && inModelsPackage(q);
}

bool isDjangoQuerySetClass(std::string_view q) { return lastSegment(q) == "QuerySet" && inModelsPackage(q); }

}  // namespace ormsight::django
