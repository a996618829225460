// Completion items of lookup-path completion: their JSON form and their display order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "static_index/field_entry.h"

namespace ormsight::lookup_paths {

// Appends the item made from field entry `e`, offered under `name` (the entry's own name, or
// relation__field for a two-level item), whose fieldPath is `name` too.
void appendFieldItem(std::string& out, const FieldEntry& e, std::string_view name);

// Appends the item of lookup operator `op` offered under `name` (op itself, or field__op),
// belonging to `modelLabel`, for the field path `fieldPath`.
void appendOperatorItem(std::string& out, std::string_view name, std::string_view modelLabel,
                        std::string_view fieldPath, std::string_view op);

// First sort key: 1 for operator items, 2 for other names containing "__", else 0.
uint8_t itemGroup(bool isOperator, std::string_view name);

// Names compared with ASCII A-Z folded to lower case, byte by byte, a proper prefix first.
// `from` skips a prefix the caller knows to be equal after folding.
bool foldedLess(std::string_view a, std::string_view b, size_t from = 0);

// The first eight bytes of `name`, ASCII-folded, big-endian, zero-padded: when two keys
// differ they order the names as foldedLess does, so most comparisons need no loop.
uint64_t foldedPrefixKey(std::string_view name);

}  // namespace ormsight::lookup_paths
