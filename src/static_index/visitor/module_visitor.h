// The module visitor: walks the syntax tree of one module and fills its ModuleFacts
// (defined names, definitions, imports, __all__, model candidates with their pending fields
// and methods, class base refs, field class aliases). Purely syntactic: nothing is resolved
// across modules.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "python/syntax_tree.h"
#include "static_index/module_facts.h"
#include "static_index/visitor/line_positions.h"

namespace ormsight {

// Walks `module` into `facts`, whose moduleName, filePath and isPackageInit must already be
// set and whose lists are empty; positions come from `source`, the text the tree was parsed
// from. Fills the lists in visit order; the defined symbols end sorted without repeats.
void visitModule(const python::Module& module, std::string_view source, ModuleFacts& facts);
// The same with the positions of `source` given: another walk of the same tree (the django
// analysis reads its class facts right after) then finds the lines already counted.
void visitModule(const python::Module& module, LinePositions& positions, ModuleFacts& facts);

// Parses `source` (valid UTF-8) and visits it. Nothing on a syntax error. The file path text
// is also the parser's source name.
std::optional<ModuleFacts> factsFromSource(std::string_view source, std::string moduleName,
                                           std::string filePath, bool isPackageInit);

}  // namespace ormsight
