#include "engine/django_state.h"

#include <algorithm>

namespace ormsight::engine {

const django::DjangoModel* DjangoState::model(std::string_view label) const {
  const auto& models = registry.models;  // sorted by label
  auto it = std::lower_bound(models.begin(), models.end(), label,
                             [](const django::DjangoModel& m, std::string_view l) { return m.label < l; });
  return it != models.end() && it->label == label ? &*it : nullptr;
}

void addDjangoManagers(ModelGraph& graph, const DjangoState& django) {
  for (const django::DjangoModel& m : django.registry.models) {
    auto it = graph.modelsByLabel.find(m.label);
    if (it == graph.modelsByLabel.end()) continue;
    it->second.managerNames.clear();
    for (const django::DjangoManager& manager : m.managers) it->second.managerNames.push_back(manager.name);
  }
}

}  // namespace ormsight::engine
