// One Python module read from disk and parsed, for the passes that read a few files in full
// (settings, app configs) rather than through module facts.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "python/parser.h"

namespace ormsight::django {

struct ParsedModule {
  std::string path;
  std::string source;  // the tree's texts are views into it: a ParsedModule never moves
  python::ParseResult parse;

  const python::Module& module() const { return *parse.module; }
  // The source text of a node's byte range.
  std::string_view text(uint32_t begin, uint32_t end) const {
    return std::string_view(source).substr(begin, end - begin);
  }
};

// Reads and parses `path` in full detail. Nothing when the file cannot be read, is not UTF-8 or does not parse:
// the callers treat such a module as one that says nothing.
std::unique_ptr<ParsedModule> loadParsedModule(std::string_view path);

}  // namespace ormsight::django
