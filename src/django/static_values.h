// Reads the values of a module's top-level names without running it: strings and lists of
// strings built from literals by assignment, `+`, `+=`, `.append`, `.extend`, `.insert`,
// `.remove` and `list(...)`/`tuple(...)`, which is how settings modules build INSTALLED_APPS.
// Anything else is Unknown; a list with an element that cannot be read is kept with what
// could be read and marked incomplete, so callers can say what was left out.
//
// Every top-level statement is read in order, including the bodies of `if`/`else`, `try`,
// `with` and loops (settings commonly wrap `from .local import *` in try/except and add apps
// under `if DEBUG:`); function and class bodies are not. Both branches of an `if` are read,
// one after the other: a static reader cannot know which one runs, and missing an app costs
// the user every model of it while an extra one costs nothing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "django/parsed_module.h"

namespace ormsight::django {

struct StaticValue {
  enum class Kind : uint8_t { Unknown, String, List };
  Kind kind = Kind::Unknown;
  std::string text;                // String
  std::vector<std::string> items;  // List: the elements that are strings, in order
  bool complete = true;            // List: false when some element could not be read

  static StaticValue string(std::string s) { return {Kind::String, std::move(s), {}, true}; }
};

using StaticScope = std::map<std::string, StaticValue, std::less<>>;

// Called for `from M import *` and `from M import a, b`: `level` leading dots and the dotted
// module as written. It returns the scope of that module (empty when it cannot be read).
using ImportedScope = std::function<StaticScope(uint32_t level, std::string_view module)>;

// Evaluates `module`'s top-level statements into `scope`, which may hold names already.
void evaluateModuleScope(const ParsedModule& module, StaticScope& scope, const ImportedScope& imports);

// The value of one expression in `scope`.
StaticValue evaluateExpression(const ParsedModule& module, const python::Expr* expr, const StaticScope& scope);

}  // namespace ormsight::django
