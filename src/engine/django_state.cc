/*
 * Finds a registered model by its exact label with a binary search.
 */
#include "engine/django_state.h"

#include <algorithm>

namespace ormsight::engine {

const django::DjangoModel* DjangoState::model(std::string_view label) const {
  const auto& models = registry.models;  // sorted by label
  auto it = std::lower_bound(models.begin(), models.end(), label,
                             [](const django::DjangoModel& m, std::string_view l) { return m.label < l; });
  // An absent label lands on the next greater one or the end, so both are checked; a miss gives
  // null.
  return it != models.end() && it->label == label ? &*it : nullptr;
}

}  // namespace ormsight::engine
