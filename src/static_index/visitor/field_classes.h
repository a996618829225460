// The Django field class names the visitor recognises by their last dotted segment.
#pragma once

#include <string_view>

namespace ormsight {

// One of Django's built-in field classes, or ParentalKey / ParentalManyToManyField.
bool isFieldClassName(std::string_view name);

// ForeignKey, OneToOneField, ManyToManyField, ParentalKey, ParentalManyToManyField.
bool isRelationFieldClassName(std::string_view name);

}  // namespace ormsight
