// What the call-site pass asks of the installed state, indexed once per state (derived data,
// built on first use and freed with the state): which (module, name) pairs are models, which
// modules exist, and each model's relation accessors with where they lead.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/native_state.h"
#include "support/text_hash.h"

namespace ormsight::call_sites {

struct RelationAccessor {
  std::string target;  // the related model's label
  bool toMany = false;  // a related manager (reverse foreign key, many-to-many); else one instance
};

// A manager or queryset class of the project that serves exactly one model (django analysis):
// inside its methods `self` is that model's manager or queryset and `self.model` the model.
struct ManagedClass {
  std::string model;
  bool isQueryset = false;
  bool ambiguous = false;  // serves several models (proxies, inheritance) or both roles
};

class ModelIndex {
 public:
  explicit ModelIndex(const engine::NativeState& state);

  // The label of the concrete model class `name` defined in `module`, or null.
  const std::string* modelAt(std::string_view module, std::string_view name) const;
  bool hasModule(std::string_view module) const { return modules_.contains(module); }
  bool hasLabel(std::string_view label) const { return labels_.contains(label); }
  // The model get_user_model() returns (django analysis, when it is registered), or null.
  const std::string* userModel() const { return userModel_.empty() ? nullptr : &userModel_; }
  // The relation reached through `accessor` on an instance of `model`, or null.
  const RelationAccessor* relation(std::string_view model, std::string_view accessor) const;
  // The manager or queryset class `qualifiedName` when it serves one model only, or null.
  const ManagedClass* managedClass(std::string_view qualifiedName) const;
  // The facts of the module read from `filePath` (as the state stores it), or null.
  const ModuleFacts* moduleAt(const engine::NativeState& state, std::string_view filePath) const;
  // The name the project imports that module by, or null when it is not a module of the state.
  // The django analysis names a module from the innermost import root holding it (`pkg.models`
  // for src/pkg/models.py); the declared one from the workspace root. Every module name this
  // index holds (models' origins, manager classes) is named the same way.
  const std::string* moduleNameAt(std::string_view filePath) const;
  // Between that name and the state's own (the module list's, named from the workspace root),
  // for asking the module list (re-exports, star imports); a name it does not rename is itself.
  std::string_view stateNameOf(std::string_view importedName) const;
  std::string_view importedNameOf(std::string_view stateName) const;

 private:
  using Set = std::unordered_set<std::string, TextHash, std::equal_to<>>;
  template <typename V>
  using Map = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  Map<std::string> byOrigin_;  // module + '\n' + name -> label
  Set modules_;
  Set labels_;
  Map<RelationAccessor> relations_;  // label + '\n' + accessor
  Map<size_t> modulesByPath_;        // file path -> position in the state's module list
  std::vector<std::string> moduleNames_;  // by position in the state's module list
  Map<std::string> imported_;             // state's name -> imported name, where they differ
  Map<std::string> stateNames_;           // the reverse
  Map<ManagedClass> managedClasses_;  // qualified class name
  std::string userModel_;
};

// The index of `state` (derived data); valid while the caller holds the shared side of the lock.
const ModelIndex& modelIndexOf(const engine::NativeState& state);

}  // namespace ormsight::call_sites
