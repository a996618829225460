// The lookups and transforms a project registers with register_lookup (called anywhere, in
// AppConfig.ready() as often as not, or used as a class decorator), resolved to the field
// class they are registered on, their lookup_name, and for transforms the field class of
// their output. Django's own function transforms (Lower, Length, ...) are known by name.
#pragma once

#include <string>
#include <vector>

#include "django/app_registry.h"
#include "django/django_index.h"

namespace ormsight::django {

// The class of a registration whose field class could not be resolved: any field may take it.
inline constexpr std::string_view kAnyClass = "*";

struct LookupRegistration {
  std::string onClass;  // a Django field class name ("CharField", "Field"), a project field class's qualified name, or kAnyClass
  std::string name;     // its lookup_name; empty when it could not be read (the class takes lookups not listed)
  bool isTransform = false;
  std::string output;   // transforms: the Django class of the output field; empty: the input's class
};

// The registrations Django's contrib apps make when installed, then those found in the
// workspace's modules, in module order. A registration whose lookup class has no readable
// lookup_name is kept without a name.
std::vector<LookupRegistration> collectLookupRegistrations(ClassTable& table, const AppRegistry& apps);

// The Django field classes a Django field class takes lookups from, itself first
// (EmailField: EmailField, CharField, Field).
std::vector<std::string> djangoFieldChain(const std::string& djangoClass);

}  // namespace ormsight::django
