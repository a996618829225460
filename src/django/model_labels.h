// Django's app label for every model candidate: Meta.app_label where the class sets it, else
// the label of the installed app whose package holds the model's file (the deepest one, as
// apps.get_containing_app_config picks the longest app name). Pending fields follow their
// model's new label.
#pragma once

#include <string>
#include <vector>

#include "django/app_registry.h"
#include "static_index/module_facts.h"

namespace ormsight::django {

struct LabelOutcome {
  uint32_t relabelled = 0;
  // Concrete models in no installed app, which Django refuses to load; they keep the label
  // they had so that they stay visible.
  std::vector<std::string> outsideApps;
};

LabelOutcome applyAppLabels(StaticIndex& index, const AppRegistry& registry);

}  // namespace ormsight::django
