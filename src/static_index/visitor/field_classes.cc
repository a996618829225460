/*
 * Decides by exact, case-sensitive name whether a call makes a model field and whether that field
 * is a relation. Known names sit in one array searched by bisection, and a compile-time check
 * holds the array to the order the search needs.
 */
#include "static_index/visitor/field_classes.h"

#include <algorithm>
#include <array>

namespace ormsight {

namespace {

// Sorted, for a binary search.
constexpr std::array<std::string_view, 39> kFieldClassNames = {
    "AutoField",
    "BigAutoField",
    "BigIntegerField",
    "BinaryField",
    "BooleanField",
    "CharField",
    "CommaSeparatedIntegerField",
    "CompositePrimaryKey",
    "DateField",
    "DateTimeField",
    "DecimalField",
    "DurationField",
    "EmailField",
    "Field",
    "FileField",
    "FilePathField",
    "FloatField",
    "ForeignKey",
    "GeneratedField",
    "GenericIPAddressField",
    "IPAddressField",
    "ImageField",
    "IntegerField",
    "JSONField",
    "ManyToManyField",
    "NullBooleanField",
    "OneToOneField",
    "ParentalKey",
    "ParentalManyToManyField",
    "PositiveBigIntegerField",
    "PositiveIntegerField",
    "PositiveSmallIntegerField",
    "SlugField",
    "SmallAutoField",
    "SmallIntegerField",
    "TextField",
    "TimeField",
    "URLField",
    "UUIDField",
};

// Order is by byte value, so "IPAddressField" precedes "ImageField" ('P' sorts before 'm'). A
// repeated name fails the check too.
constexpr bool sortedStrictly() {
  for (size_t i = 1; i < kFieldClassNames.size(); ++i) {
    if (!(kFieldClassNames[i - 1] < kFieldClassNames[i])) return false;
  }
  return true;
}
static_assert(sortedStrictly(), "field class names must stay sorted for the binary search");

}  // namespace

bool isFieldClassName(std::string_view name) {
  return std::binary_search(kFieldClassNames.begin(), kFieldClassNames.end(), name);
}

// A relation class added here must be in kFieldClassNames as well, because collectFields drops
// unknown names before asking this.
bool isRelationFieldClassName(std::string_view name) {
  return name == "ForeignKey" || name == "OneToOneField" || name == "ManyToManyField" ||
         name == "ParentalKey" || name == "ParentalManyToManyField";
}

}  // namespace ormsight
