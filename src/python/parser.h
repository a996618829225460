// Parses the text of one Python module (Python 3.13 grammar, plus t-strings and unparenthesised
// `except A, B:` of 3.14) into a syntax tree, or reports the first syntax error.
// Never throws, never overflows the stack, runs in time linear in the input.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "python/syntax_tree.h"

namespace ormsight::python {

class Arena;  // owns every node of one parse

struct SyntaxError {
  uint32_t offset = 0;  // byte offset where the error was found
  std::string message;  // CPython-like wording, e.g. "invalid syntax"
};

struct ParseResult {
  std::unique_ptr<Arena> arena;     // keeps the tree alive; the source must outlive it too
  const Module* module = nullptr;   // nullptr when the source has a syntax error
  SyntaxError error;                // set when module is nullptr

  ParseResult();
  ParseResult(ParseResult&&) noexcept;
  ParseResult& operator=(ParseResult&&) noexcept;
  ~ParseResult();
  bool ok() const { return module != nullptr; }
};

// How much of the tree a parse keeps. Facts: what the module visitor reads (the default, and
// the fast path of nativeInit). Full: also the parts that call-site analysis needs (see the
// full-detail nodes in syntax_tree.h); the same grammar, so both accept and reject the same
// sources.
enum class ParseDetail : uint8_t { Facts, Full };

struct ParseOptions {
  ParseDetail detail = ParseDetail::Facts;
};

// `source` must be valid UTF-8 (the caller checks). A syntax error is reported by its byte
// offset; naming the file is the caller's part.
ParseResult parse(std::string_view source, ParseOptions options = {});

}  // namespace ormsight::python
