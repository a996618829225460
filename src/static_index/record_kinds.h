// The closed sets of the static index's records. Stages compare and switch on these values;
// their text exists only where a record is written as JSON (or a query answer is), through
// the *Text functions below.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormsight {

// Where a model candidate or a field entry comes from. Candidates are Static or Surface.
enum class RecordSource : uint8_t {
  Static,             // the Python sources, through the module visitor and the resolver
  Surface,            // a restored surface index
  Synthetic,          // keys a surface restore adds (pk, id, <relation>_id)
  RelatedQueryAlias,  // a reverse entry that is the related query name of another
};
std::string_view recordSourceText(RecordSource source);  // "static", "surface", ...

// Which end of a relation an entry describes. Forward orders before Reverse, as their texts do.
enum class RelationDirection : uint8_t {
  Forward,  // declared on this model
  Reverse,  // added to the model a relation points at
};
std::string_view relationDirectionText(RelationDirection direction);  // "forward", "reverse"

// How a model method is declared.
enum class MethodKind : uint8_t {
  Method,
  AsyncMethod,
  Property,
  CachedProperty,
  ClassMethod,
  StaticMethod,
};
std::string_view methodKindText(MethodKind kind);  // "method", "async_method", "property", ...
MethodKind methodKindFromText(std::string_view text);  // its inverse; unknown text reads as Method

// How a relation names its model: a string constant ("shop.Product", "self") or a (dotted)
// name in the code.
enum class ModelRefKind : uint8_t {
  String,
  Name,
};
std::string_view modelRefKindText(ModelRefKind kind);  // "string", "name"

}  // namespace ormsight
