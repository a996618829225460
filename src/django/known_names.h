// Classes and functions the Django analysis knows without loading them: Django's ORM internals
// (never loaded; known by name), Python's builtins and the standard library modules model code
// uses. What they are decides whether an unresolved base or callee leaves something unseen.
#pragma once

#include <string_view>

namespace ormsight::django {

// A qualified name that need not be loaded to be known: adds no fields or managers unseen.
bool knownByName(std::string_view qualified);

// A callee no loaded module defines that certainly makes no field: a Python builtin, Django's
// own non-field helpers, the standard library. Django names that look like field classes are
// not among them (a newer Django's field is a field).
bool provablyNoField(std::string_view qualified);

}  // namespace ormsight::django
