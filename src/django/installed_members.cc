#include "django/installed_members.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace ormsight::django {

namespace {

// Public names a class body defines: its functions and class-level assignments.
void publicNames(const ModuleClassFacts& module, std::string_view cls, std::set<std::string>& out) {
  for (const ClassFacts& c : module.classes) {
    if (c.nested || c.name != cls) continue;
    for (const MethodFacts& m : c.methods) {
      if (!m.name.starts_with("_")) out.insert(m.name);
    }
    for (const AssignFacts& a : c.assigns) {
      if (!a.name.starts_with("_")) out.insert(a.name);
    }
  }
}

}  // namespace

InstalledMembers readInstalledMembers(const ClassTable& table) {
  InstalledMembers out;
  std::string queryFile;
  std::optional<ModuleClassFacts> query = table.readLibraryModule("django.db.models.query", &queryFile);
  std::optional<ModuleClassFacts> manager = table.readLibraryModule("django.db.models.manager");
  if (!query || !manager) return out;
  std::set<std::string> qs;
  publicNames(*query, "QuerySet", qs);
  // BaseManager._get_queryset_methods copies the queryset's public methods, except those
  // marked `queryset_only = True` (which the class body's statements say after the method).
  std::set<std::string> copied = qs;
  std::ifstream in(queryFile, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (auto it = copied.begin(); it != copied.end();) {
    if (text.find(" " + *it + ".queryset_only = True") != std::string::npos) {
      it = copied.erase(it);
    } else {
      ++it;
    }
  }
  std::set<std::string> mgr = copied;
  publicNames(*manager, "BaseManager", mgr);
  publicNames(*manager, "Manager", mgr);
  out.querySet.assign(qs.begin(), qs.end());
  out.manager.assign(mgr.begin(), mgr.end());
  return out;
}

}  // namespace ormsight::django
