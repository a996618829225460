// Static reading of settings values: the ways real settings build INSTALLED_APPS (filters,
// de-duplication, loops and conditions included), and what is left unknown or marked
// incomplete instead of being guessed.
#include "django/static_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ormsight::django {
namespace {

// One row of the table below. kind decides which expectations count: a List row compares items,
// complete and branched, a String row compares text, and an Unknown row compares the kind alone,
// so its other values are filler.
struct ValueCase {
  const char* source;
  StaticValue::Kind kind;
  std::vector<std::string> items;  // List
  // List: false once something that could not be read was left out, as in ['a'] + plugins(), which
  // keeps only "a".
  bool complete;
  const char* text;  // String
  bool branched = false;  // List: joined from branches of a condition that cannot be told
};

// Parses source as one module and returns the names its top level binds. The scope outlives the
// local ParsedModule, so the values read from it must not refer back to m.
StaticScope evaluateSource(const std::string& source, const ImportedScope& imports = {}) {
  ParsedModule m;
  m.source = source;
  m.parse = python::parse(m.source, {python::ParseDetail::Full});
  // ASSERT_TRUE needs a void function, so a parse failure is recorded here and the check below
  // leaves with an empty scope.
  EXPECT_TRUE(m.parse.ok()) << source;
  StaticScope scope;
  if (!m.parse.ok()) return scope;
  // An empty callback is replaced by one that yields an empty scope, so sources with imports can
  // be evaluated without a caller supplying modules.
  evaluateModuleScope(m, scope, imports ? imports : [](uint32_t, std::string_view) { return StaticScope{}; });
  return scope;
}

TEST(StaticValues, InstalledAppsBuiltFromLiterals) {
  using K = StaticValue::Kind;
  // Each source leaves its result in X. The append/extend/insert/remove row goes a b c d, then z a
  // b c d, then z a b c y d (insert(-1) lands before the last item), then z a c y d. Joined
  // branches list each item once, the if FLAG row giving a b from the filtered branch and then x
  // from the untouched list. With X.index('a') as position, the row expects "c" at the end, where
  // Python would put it first.
  const ValueCase cases[] = {
      {"X = ['a', 'b']\n", K::List, {"a", "b"}, true, ""},
      {"X = ('a',)\n", K::List, {"a"}, true, ""},
      {"A = ['a']\nB = ('b',)\nX = A + list(B)\n", K::List, {"a", "b"}, true, ""},
      {"X = ['a']\nX += ['b']\nX += ('c',)\n", K::List, {"a", "b", "c"}, true, ""},
      {"X = ['a']\nX.append('b')\nX.extend(['c', 'd'])\nX.insert(0, 'z')\nX.insert(-1, 'y')\nX.remove('b')\n",
       K::List, {"z", "a", "c", "y", "d"}, true, ""},
      {"A = ['a']\nX = [*A, 'b', *('c',)]\n", K::List, {"a", "b", "c"}, true, ""},
      {"if DEBUG:\n    X = ['a']\nelse:\n    X = ['b']\nX += ['c']\n", K::List, {"a", "b", "c"}, true, "", true},
      // Conditions that can be told run one branch.
      {"DEBUG = True\nX = ['a']\nif DEBUG:\n    X += ['d']\nelse:\n    X += ['p']\n", K::List, {"a", "d"}, true, ""},
      {"DEBUG = False\nX = ['a']\nif DEBUG and unknown():\n    X += ['d']\n", K::List, {"a"}, true, ""},
      {"X = ['a']\nif 'a' in X and not 'b' in X:\n    X.append('b')\n", K::List, {"a", "b"}, true, ""},
      {"X = ['a']\nif X is None or 'x' == 'y':\n    X = []\n", K::List, {"a"}, true, ""},
      {"X = ['a'] if DEBUG else ['b']\n", K::List, {"a", "b"}, true, "", true},
      // Filters and de-duplication of a known list; a loop over an empty one never runs.
      {"X = ['a', 'b', 'a']\nX = list(dict.fromkeys(X))\n", K::List, {"a", "b"}, true, ""},
      {"PLUGINS = []\nX = ['a']\nfor p in PLUGINS:\n    X = list(dict.fromkeys(X + [p]))\n", K::List, {"a"}, true, ""},
      {"X = ['a', 'x', 'b']\nif FLAG:\n    X = tuple(a for a in X if a != 'x')\n", K::List, {"a", "b", "x"}, true, "", true},
      {"X = ['a', 'x', 'b']\nX = tuple(a for a in X if a != 'x')\n", K::List, {"a", "b"}, true, ""},
      {"X = ['a', 'x']\nDROP = ('x',)\nX = [a for a in X if a not in DROP]\n", K::List, {"a"}, true, ""},
      {"X = ['a', 'debug_x']\nX = [a for a in X if not a.startswith('debug')]\n", K::List, {"a"}, true, ""},
      {"X = ['a', 'b']\nX = [a for a in X if keep(a)]\n", K::List, {"a", "b"}, true, "", true},
      {"X = []\nfor name in ['p', 'q']:\n    X.append(name + '.apps')\n", K::List, {"p.apps", "q.apps"}, true, ""},
      // What cannot be told keeps what was built before, marked.
      {"X = ['a']\nfor p in plugins():\n    X = list(dict.fromkeys(X + [p]))\n", K::List, {"a"}, false, "", true},
      {"X = ['a']\nwhile more():\n    X.append('w')\n", K::List, {"a", "w"}, true, "", true},
      {"X = ['a']\nX = reorder(X)\n", K::List, {"a"}, false, ""},
      {"X = [a for a in ['p'] for b in y]\n", K::Unknown, {}, true, ""},
      {"X = 'a'\nif c():\n    X = 'b'\n", K::Unknown, {}, true, ""},
      {"X = ['a']\ntry:\n    X.append('b')\nexcept ImportError:\n    pass\n", K::List, {"a", "b"}, true, ""},
      {"X = ['a', f'{p}.b', 'c']\n", K::List, {"a", "c"}, false, ""},
      {"X = ['a'] + plugins()\n", K::List, {"a"}, false, ""},
      {"X = ['a']\nX += get()\n", K::List, {"a"}, false, ""},
      {"X = ['a']\nX.append(name)\n", K::List, {"a"}, false, ""},
      {"X = ['a', 'b']\nX.insert(X.index('a'), 'c')\n", K::List, {"a", "b", "c"}, true, ""},
      {"X = [a for a in y]\n", K::Unknown, {}, true, ""},
      {"X = plugins()\n", K::Unknown, {}, true, ""},
      {"X = ['a']\ndef X(): pass\n", K::Unknown, {}, true, ""},
      {"X, Y = ['a'], ['b']\n", K::Unknown, {}, true, ""},
      {"X = 'acc' + 'ounts.Member'\n", K::String, {}, true, "accounts.Member"},
      {"def f():\n    X = ['no']\nX = 'yes'\n", K::String, {}, true, "yes"},
  };
  for (const ValueCase& c : cases) {
    StaticScope scope = evaluateSource(c.source);
    auto it = scope.find("X");
    // A name missing from the scope reads as a default StaticValue, so a row cannot tell "never
    // bound" from "bound to such a value".
    StaticValue v = it == scope.end() ? StaticValue{} : it->second;
    EXPECT_EQ(v.kind, c.kind) << c.source;
    if (c.kind == K::List) {
      EXPECT_EQ(v.items, c.items) << c.source;
      EXPECT_EQ(v.complete, c.complete) << c.source;
      EXPECT_EQ(v.branched, c.branched) << c.source;
    }
    if (c.kind == K::String) {
      EXPECT_EQ(v.text, c.text) << c.source;
    }
  }
}

// The callback stands in for module loading and returns the same scope for every module, so the
// differences checked below come from the import statements alone.
TEST(StaticValues, ImportsBringNamesFromOtherModules) {
  std::vector<std::pair<uint32_t, std::string>> asked;
  auto imports = [&](uint32_t level, std::string_view module) {
    // Copied into a string because the view need not stay valid after the call.
    asked.emplace_back(level, std::string(module));
    StaticScope s;
    s["INSTALLED_APPS"] = StaticValue{StaticValue::Kind::List, "", {"base"}, true};
    s["_PRIVATE"] = StaticValue::string("hidden");
    s["SECRET"] = StaticValue::string("s");
    return s;
  };
  StaticScope scope = evaluateSource(
      "from .base import *\n"
      "INSTALLED_APPS += ['dev']\n"
      "from common.keys import SECRET as KEY, MISSING\n",
      imports);
  // Stops the test here on a mismatch, since asked[0] and asked[1] are indexed next. Two names
  // imported by one statement still make one request.
  ASSERT_EQ(asked.size(), 2u);
  // The level is the number of leading dots, which are not part of the module name: ".base" gives
  // 1 and "base", the absolute common.keys gives 0.
  EXPECT_EQ(asked[0], std::make_pair(1u, std::string("base")));
  EXPECT_EQ(asked[1], std::make_pair(0u, std::string("common.keys")));
  // += extends the list the star import bound, so "base" stays in front.
  EXPECT_EQ(scope["INSTALLED_APPS"].items, (std::vector<std::string>{"base", "dev"}));
  EXPECT_EQ(scope.count("_PRIVATE"), 0u);  // a star import binds public names only
  EXPECT_EQ(scope["KEY"].text, "s");
  // A name the imported module lacks is Unknown and does not fail the evaluation. operator[] would
  // also insert a default value for an absent key, so this does not show that MISSING was bound.
  EXPECT_EQ(scope["MISSING"].kind, StaticValue::Kind::Unknown);
}

}  // namespace
}  // namespace ormsight::django
