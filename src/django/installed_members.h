// The public members of the QuerySet and Manager classes of the Django found among the library
// roots, read from its source: the members that Django has, whatever its version, so that no
// member of the installed Django is ever called missing and none is invented.
#pragma once

#include <string>
#include <vector>

#include "django/django_index.h"

namespace ormsight::django {

struct InstalledMembers {
  std::vector<std::string> querySet;  // sorted; empty when no Django was found
  std::vector<std::string> manager;   // sorted: the manager's own and the queryset methods it copies
};

InstalledMembers readInstalledMembers(const ClassTable& table);

}  // namespace ormsight::django
