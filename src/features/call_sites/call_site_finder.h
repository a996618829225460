// The call-site pass over one module's full-detail syntax tree: types receiver expressions
// conservatively (a receiver whose model is not certain types as nothing) and collects the
// ORM call sites, their lookups and the member accesses on managers and querysets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/native_state.h"
#include "features/call_sites/call_site_types.h"
#include "features/call_sites/model_index.h"
#include "python/syntax_tree.h"

namespace ormsight::call_sites {

struct ModuleContext {
  std::string moduleName;  // dotted; relative imports are resolved against it
  bool isPackageInit = false;
};

// Asks the pass for the type of the value assigned to `name` (a module-level or local name
// assigned exactly once); the context-at-position query plants such an assignment.
struct Probe {
  std::string_view name;
  std::optional<OrmType> type;  // set when the pass met the assignment and typed its value
  bool seen = false;
};

// `module` must come from a ParseDetail::Full parse of `source`.
CallSites findCallSites(const python::Module& module, std::string_view source, const ModuleContext& context,
                        const engine::NativeState& state, Probe* probe = nullptr);

}  // namespace ormsight::call_sites
