// Reads the final values of a module's top-level names without running it, as Django reads
// a settings module after it has run: strings, booleans and lists of strings built from
// literals by assignment, `+`, `+=`, `.append`, `.extend`, `.insert`, `.remove`,
// `list(...)`/`tuple(...)`/`sorted(...)`, de-duplication (`dict.fromkeys`) and comprehensions
// that filter a known list with conditions that can be evaluated. Anything else is Unknown;
// a list with an element that cannot be read is kept with what could be read and marked
// incomplete, so callers can say what was left out. A rebinding that cannot be evaluated never
// throws away a list built before it: the list is kept, marked incomplete.
//
// Top-level statements run in order, including the bodies of `try`, `with` and loops;
// function and class bodies do not. An `if` whose condition can be evaluated runs one branch;
// otherwise both run from the same state and their results are joined (lists are united,
// marked `branched`): a static reader cannot know which one runs, and missing an app costs the
// user every model of it while an extra one costs nothing. A `for` over a known list runs once
// per element (never over an empty one); over anything else it runs zero or one time, joined.
//
// Two ways settings are assembled are followed too: django-split-settings' `include(...)` runs
// the files it names in the module's scope, and a class body is read into "Class.NAME" entries
// (inheriting its bases' members; `self.X`, `super().X` and `Base.X` read them; a property is
// what its body returns), which is where a settings class keeps INSTALLED_APPS; a call such as
// `Class.load_settings(__name__)` copies the class's upper-case members into the module.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "django/parsed_module.h"

namespace ormsight::django {

struct StaticValue {
  enum class Kind : uint8_t { Unknown, String, List, Bool };
  Kind kind = Kind::Unknown;
  std::string text;                // String
  std::vector<std::string> items;  // List: the elements that are strings, in order
  bool complete = true;            // List: false when some element could not be read
  bool truth = false;              // Bool
  bool branched = false;           // List: joined from branches of a condition not evaluated

  static StaticValue string(std::string s) { return {Kind::String, std::move(s), {}, true}; }
  static StaticValue boolean(bool b) { return {Kind::Bool, {}, {}, true, b}; }
  bool operator==(const StaticValue&) const = default;
};

using StaticScope = std::map<std::string, StaticValue, std::less<>>;

// Called for `from M import *` and `from M import a, b`: `level` leading dots and the dotted
// module as written. It returns the scope of that module (empty when it cannot be read).
using ImportedScope = std::function<StaticScope(uint32_t level, std::string_view module)>;

// Evaluates `module`'s top-level statements into `scope`, which may hold names already.
void evaluateModuleScope(const ParsedModule& module, StaticScope& scope, const ImportedScope& imports);

// What either of two runs from the same start may have left: equal values stay, lists are
// united (marked branched), other differing values become unknown.
StaticScope joinScopes(const StaticScope& a, const StaticScope& b);

// The value of one expression in `scope`.
StaticValue evaluateExpression(const ParsedModule& module, const python::Expr* expr, const StaticScope& scope);

}  // namespace ormsight::django
