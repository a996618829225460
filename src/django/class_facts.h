// What the Django passes read from a module beyond its module facts: every class statement
// (not only those the class-body rules take for models) with its bases, its Meta options and
// its class-level assignments, and the module's own top-level assignments (field class
// aliases such as `Text = models.TextField`, managers built with `from_queryset`). Purely
// syntactic: names stay as written and are resolved later through the module's imports.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "python/syntax_tree.h"
#include "static_index/visitor/line_positions.h"

namespace ormsight::django {

// One argument of a call, as far as the passes need to tell arguments apart.
struct ArgFacts {
  enum class Kind : uint8_t { String, Name, True, False, None, Call, Other };
  Kind kind = Kind::Other;
  std::string text;  // String: the value; Name: the dotted name; Call: the callee's dotted name
};

struct CallFacts {
  std::string callee;  // dotted name of the called expression; empty when it has none
  // For `X.from_queryset(QS)()` and the like: the call whose result is called.
  std::shared_ptr<const CallFacts> calledResult;
  std::vector<ArgFacts> args;  // the first positional argument only
  // The keywords the passes read (to, primary_key, related_name, related_query_name,
  // symmetrical, parent_link, through); the others are not kept.
  std::vector<std::pair<std::string, ArgFacts>> keywords;

  const ArgFacts* keyword(std::string_view name) const {
    for (const auto& [k, v] : keywords) {
      if (k == name) return &v;
    }
    return nullptr;
  }
};

// `name = value` in a class body or at module level.
struct AssignFacts {
  std::string name;
  uint32_t line = 0;
  uint32_t column = 0;
  ArgFacts value;                          // Kind::Call for a call, with `call` set
  std::shared_ptr<const CallFacts> call;   // the call, when the value is one
  bool conditional = false;                // inside an `if` or `try` of a class body: may not run
};

struct MetaFacts {
  std::optional<bool> abstract;
  std::optional<bool> proxy;
  std::optional<std::string> appLabel;
  std::optional<std::string> defaultRelatedName;
  std::optional<std::string> swappable;
  std::optional<std::string> defaultManagerName;
  std::vector<std::string> bases;  // `class Meta(Parent.Meta)`: inherited options
};

// A function defined in a class body: custom manager and queryset methods are offered beside
// Django's own, with their signature and docstring.
struct MethodFacts {
  std::string name;
  std::string kind;       // method | async_method | property | classmethod | staticmethod | cached_property
  std::string signature;  // the parameter list as written, "(self, amount)"
  std::string docstring;  // the first statement's string, if any
  uint32_t line = 0;
  uint32_t column = 0;
};

struct ClassFacts {
  std::string name;
  uint32_t line = 0;
  uint32_t column = 0;
  bool nested = false;                 // defined inside another class or a function
  std::vector<std::string> bases;      // dotted names, in order; empty text for other bases
  std::optional<MetaFacts> meta;       // the body's `class Meta`
  std::vector<AssignFacts> assigns;    // class-level plain assignments, in order
  std::vector<MethodFacts> methods;    // functions defined in the body, in order
  std::vector<std::string> decorators; // dotted names (a call's callee), in order
};

// `X.register_lookup(Y)` anywhere in the module (AppConfig.ready() included), or a class
// decorated with `@X.register_lookup`: names as written.
struct RegisterLookupFacts {
  std::string fieldClass;   // X
  std::string lookupClass;  // Y
  std::optional<std::string> lookupName;  // register_lookup(Y, "name")
};

struct ModuleClassFacts {
  std::vector<ClassFacts> classes;       // in source order (module level first in each block)
  std::vector<AssignFacts> moduleAssigns;
  std::vector<RegisterLookupFacts> lookupRegistrations;
};

// Reads the class facts of `module`, parsed from `source`.
ModuleClassFacts readClassFacts(const python::Module& module, std::string_view source);
// The same with the positions of `source` shared with the module visitor's walk.
ModuleClassFacts readClassFacts(const python::Module& module, std::string_view source, LinePositions& positions);

}  // namespace ormsight::django
