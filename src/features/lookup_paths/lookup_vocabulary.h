// The vocabulary shared by lookup-path resolution and completion: ORM method classes, path
// normalisation and splitting, the date/time transform table, the lookup names, the Python
// type of a field kind and the operand type of a lookup.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ormsight::lookup_paths {

// ---- method classes (exact, case-sensitive names) ------------------------------------------

// get, filter, exclude, get_or_create, update_or_create: a path may end in transforms and
// one lookup name.
bool isLookupAcceptingMethod(std::string_view method);
// select_related, prefetch_related: the path must end at a relation.
bool isRelationOnlyMethod(std::string_view method);
// only, defer, select_related, prefetch_related: completions hide query-name entries.
bool isLoadingMethod(std::string_view method);

// ---- paths ---------------------------------------------------------------------------------

// `path` without leading and trailing Unicode White_Space and, for order_by, without one
// leading '-'. A view into `path`.
std::string_view normaliseLookupPath(std::string_view path, std::string_view method);

// The pieces of `path` between "__" separators, found left to right without overlap, empty
// pieces included ("a___b" gives "a" and "_b"; "" gives one empty piece). Views into `path`.
std::vector<std::string_view> splitLookupPieces(std::string_view path);

// The non-overlapping "__" occurrences in `name`, counted left to right.
size_t countDoubleUnderscores(std::string_view name);

// ---- transforms and lookups ----------------------------------------------------------------

struct LookupTransform {
  std::string_view name;
  std::string_view outputKind;
  std::array<std::string_view, 2> inputKinds;  // an unused slot is empty
};

// The thirteen date and time transforms, in table order.
extern const std::array<LookupTransform, 13> kLookupTransforms;

// The names that may end a path: 17 operators followed by 11 transform names.
extern const std::array<std::string_view, 28> kLookupNames;

// The transform called `name` when it applies to `fieldKind`, else null.
const LookupTransform* applicableTransform(std::string_view name, std::string_view fieldKind);

bool isLookupName(std::string_view name);

// The Python type of a field kind's values ("Any" for kinds not in the table).
std::string_view pythonTypeOf(std::string_view fieldKind);

// The Python type of the right-hand value of `lookupOperator` on a field whose (possibly
// transformed) Python type is `fieldPythonType`.
std::string operandPythonType(std::string_view lookupOperator, std::string_view fieldPythonType);

// ---- lookup tails --------------------------------------------------------------------------

// What a trailing transform/lookup chain reads as, or where it stops reading.
struct LookupTail {
  bool reads = false;
  std::string_view outputKind;                     // final kind when it reads
  bool transformed = false;                        // some transform applied
  std::optional<std::string_view> lookupOperator;  // the final lookup name, if any
  std::string_view offendingSegment;               // when it does not read
};

// Reads `segments` as transforms of `fieldKind`, optionally ended by one lookup name. A
// transform name that does not apply is still accepted as the final lookup, but not in the
// middle. The views in the result point into the tables, into `fieldKind` or into the texts
// of `segments`.
LookupTail readLookupTail(std::string_view fieldKind, std::span<const std::string_view> segments);

}  // namespace ormsight::lookup_paths
