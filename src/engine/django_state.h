// What a state analysed the Django way keeps besides its index and graph: the registry that
// lookups are judged against (field classes, attribute names, primary keys, managers), the
// project's registered lookups, and what could not be resolved. Immutable once built; the
// judge points into the registry, so the whole lives at one address (held by shared_ptr).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "django/lookups.h"
#include "django/model_registry.h"
#include "static_index/model_graph.h"

namespace ormsight::engine {

struct DjangoState {
  django::DjangoRegistry registry;
  std::vector<django::LookupRegistration> registrations;
  std::vector<std::string> problems;  // settings, apps and registry problems, one line each
  std::string authUserModel = "auth.User";  // the label AUTH_USER_MODEL names (get_user_model())
  // The workspace's import roots (sys.path order): a workspace module is named from the
  // innermost one holding it, as the project imports it.
  std::vector<std::string> importRoots;
  django::DjangoLookups lookups{registry, registrations};

  DjangoState(django::DjangoRegistry r, std::vector<django::LookupRegistration> regs, std::vector<std::string> p)
      : registry(std::move(r)), registrations(std::move(regs)), problems(std::move(p)) {}
  DjangoState(const DjangoState&) = delete;
  DjangoState& operator=(const DjangoState&) = delete;

  const django::DjangoModel* model(std::string_view label) const;
};

// Fills what the graph of a django state knows beyond the records: each model's managers, in
// Django's order. Call after every buildModelGraph of a django state.
void addDjangoManagers(ModelGraph& graph, const DjangoState& django);

}  // namespace ormsight::engine
