// The modules the Django passes work on: the workspace's modules parsed once into both their
// module facts (for the queries every analysis shares) and their class facts, plus library
// modules (site-packages, pythonPaths) parsed on demand when a name resolves into them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "django/class_facts.h"
#include "django/module_finder.h"
#include "static_index/module_facts.h"
#include "support/text_hash.h"

namespace ormsight::django {

struct LoadedModule {
  std::string name;  // the import name (for the workspace: relative to its root)
  std::string filePath;
  bool isPackage = false;
  bool isLibrary = false;
  const ModuleFacts* facts = nullptr;  // imports and definitions; owned by the index or below
  ModuleClassFacts classes;
};

// Parses every file once on the task pool into module facts (in `index`, kept in list order
// and dropping files that yield nothing, as buildStaticIndex does) and class facts.
struct WorkspaceParse {
  StaticIndex index;
  std::vector<ModuleClassFacts> classFacts;  // parallel to index.modules
};
// `alongside`, when given, runs as one more task of the same parallel pass (it starts first),
// so that work needing nothing from the parse overlaps it without a pool thread of its own; an
// exception it throws is rethrown once the pass is over.
WorkspaceParse parseWorkspace(std::string_view root, const std::vector<std::string>& files, size_t maxThreads = 0,
                              const std::function<void()>& alongside = {});

// Where a class name written in a module leads: a class of a loaded module, or, outside
// what can be loaded, the qualified dotted path it names (django.db.models.CharField).
struct ClassTarget {
  int32_t module = -1;  // index into ClassTable::modules(), -1 when not a loaded class
  int32_t cls = -1;     // index into that module's classes
  std::string qualified;
  // A name bound at module level to a call (`OrderManager = Manager.from_queryset(QS)`) or a
  // string (`GROUP_MODEL = "auth.Group"`): the assignment and the module holding it (whose
  // names its call is written in).
  const AssignFacts* assign = nullptr;
  int32_t assignModule = -1;
  bool found() const { return module >= 0; }
};

// All loaded modules by import name, and name resolution through their imports. Library
// modules are loaded on first use; Django's own ORM internals (django.db, django.conf and the
// contenttypes field module) are never loaded: their classes are known by name.
class ClassTable {
 public:
  // `parse` must outlive the table; `root` is the root it was parsed under. Workspace modules
  // are known under their name relative to the workspace root and under their name relative to
  // each import root that holds them.
  ClassTable(WorkspaceParse& parse, std::string_view root, const std::vector<std::string>& importRoots,
             const std::vector<std::string>& libraryRoots);

  const std::vector<std::unique_ptr<LoadedModule>>& modules() const { return modules_; }

  // The module named `name`, loading it from the library roots when needed; -1 if none.
  int32_t moduleNamed(std::string_view name);

  // Resolves `dotted` as written at the top level of module `module`. The answer is kept for
  // the table's lifetime, so the reference stays valid.
  const ClassTarget& resolve(uint32_t module, std::string_view dotted);

  // The qualified name of a target (module name + class name for a loaded class).
  std::string qualifiedName(const ClassTarget& t) const;

  // The class facts of a library module read whether or not the table loads it (Django's ORM
  // modules, which it never does), or nothing when no library root has it.
  std::optional<ModuleClassFacts> readLibraryModule(std::string_view name, std::string* filePath = nullptr) const;

 private:
  ClassTarget resolveIn(uint32_t module, std::string_view dotted, int depth);
  ClassTarget resolveQualified(std::string_view qualified, int depth);
  ClassTarget resolveQualifiedUncached(std::string_view qualified, int depth);
  void addName(const std::string& name, uint32_t index);

  std::vector<std::unique_ptr<LoadedModule>> modules_;
  std::vector<std::unique_ptr<ModuleFacts>> libraryFacts_;
  // Looked up by view: every base and field class written as a dotted name asks for the
  // modules along its path.
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> byName_;  // -1: a name that is not there
  // Answers of resolve() per (module, dotted name): the same few names (models.CharField,
  // models.ForeignKey, a base class) are resolved for every field and class of a module.
  // Looked up by (module, view) with no key built: this runs for every field and base.
  struct ResolveKey {
    uint32_t module;
    std::string dotted;
  };
  struct ResolveProbe {
    uint32_t module;
    std::string_view dotted;
  };
  struct ResolveHash {
    using is_transparent = void;
    size_t operator()(const ResolveProbe& k) const noexcept {
      return std::hash<std::string_view>{}(k.dotted) * 31u + k.module;
    }
    size_t operator()(const ResolveKey& k) const noexcept { return (*this)(ResolveProbe{k.module, k.dotted}); }
  };
  struct ResolveEqual {
    using is_transparent = void;
    static ResolveProbe probe(const ResolveKey& k) { return {k.module, k.dotted}; }
    static ResolveProbe probe(const ResolveProbe& k) { return k; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const noexcept {
      ResolveProbe x = probe(a), y = probe(b);
      return x.module == y.module && x.dotted == y.dotted;
    }
  };
  std::unordered_map<ResolveKey, ClassTarget, ResolveHash, ResolveEqual> resolved_;
  // Answers of resolveQualified() per (depth, qualified name), in the same key type.
  std::unordered_map<ResolveKey, ClassTarget, ResolveHash, ResolveEqual> qualifiedResolved_;
  ModuleFinder libraries_;
};

}  // namespace ormsight::django
