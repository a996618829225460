// What the Django analysis knows about a set of names (a model's fields, a manager's members)
// or about one field. A "does not exist" verdict needs a closed set: every judge reads these
// values, made where the fact is found (the registry knows a base was not found), and never
// works them out again.
#pragma once

#include <cstdint>

namespace ormsight::django {

// A set of names: every member is known (closed), or more may exist than are listed (a base
// class from a library that is not found, an assignment whose value could not be identified).
enum class NameSet : uint8_t { Closed, Open };

// One field: its class is known with all it takes; known but taking lookups no table lists (it
// overrides get_lookup, or a library registers more); or of unknown kind (its class could not be
// identified): the name exists and nothing past it can be judged.
enum class FieldKnowledge : uint8_t { Known, LookupsOpen, Unknown };

}  // namespace ormsight::django
