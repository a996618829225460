// The call-site pass over one module's full-detail syntax tree: types receiver expressions
// conservatively (a receiver whose model is not certain types as nothing) and collects the
// ORM call sites, their lookups and the member accesses on managers and querysets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/native_state.h"
#include "features/call_sites/call_site_types.h"
#include "features/call_sites/model_index.h"
#include "python/syntax_tree.h"

namespace ormsight::call_sites {

struct ModuleContext {
  std::string moduleName;  // dotted; relative imports are resolved against it
  bool isPackageInit = false;
};

// Asks the pass for the type of the value assigned to `name`; the context-at-position query
// plants such assignments.
struct Probe {
  std::string name;
  std::optional<OrmType> type;  // set when the pass met the assignment and typed its value
};

class ManagerTable;

// `module` must come from a ParseDetail::Full parse of `source`. `managers` (may be null)
// adds the models' declared managers to objects and _default_manager.
CallSites findCallSites(const python::Module& module, std::string_view source, const ModuleContext& context,
                        const engine::NativeState& state, const ManagerTable* managers,
                        std::vector<Probe>* probes = nullptr);

}  // namespace ormsight::call_sites
