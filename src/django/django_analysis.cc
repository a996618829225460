#include "django/django_analysis.h"

#include "discovery/module_name.h"
#include "django/installed_members.h"

namespace ormsight::django {

std::unique_ptr<DjangoAnalysis> analyseDjango(std::string_view root, const std::vector<std::string>& relativeFiles,
                                              const std::vector<std::string>& pythonPaths, size_t maxThreads,
                                              std::string_view settingsModule) {
  auto a = std::make_unique<DjangoAnalysis>();
  // Library roots inside the workspace (a virtual environment the walk did not skip) hold
  // libraries, not workspace modules. One that holds the workspace itself (a package opened
  // from site-packages) does not make the workspace a library. They are the registry's own
  // library roots, found up front so that reading the settings and apps and parsing the
  // workspace, which need nothing from each other, run side by side.
  auto under = [](const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/';
  };
  std::vector<std::string> libraryRoots = libraryRootsOf(std::string(root), pythonPaths);
  std::vector<std::string> inside;
  for (const std::string& lib : libraryRoots) {
    if (under(lib, std::string(root))) inside.push_back(lib);
  }
  std::vector<std::string> files;
  files.reserve(relativeFiles.size());
  for (const std::string& rel : relativeFiles) {
    std::string path = joinRootPath(root, rel);
    bool library = false;
    for (const std::string& lib : inside) library = library || under(path, lib);
    if (!library) files.push_back(std::move(path));
  }
  a->parse = std::make_unique<WorkspaceParse>(parseWorkspace(root, files, maxThreads, [&] {
    a->apps = readAppRegistry({std::string(root), relativeFiles, pythonPaths, std::string(settingsModule), libraryRoots});
  }));
  a->classes = std::make_unique<ClassTable>(*a->parse, root, a->apps.importRoots, a->apps.libraryRoots);
  a->registry = buildDjangoRegistry(*a->classes, a->apps);
  a->lookupRegistrations = collectLookupRegistrations(*a->classes, a->apps);
  InstalledMembers installed = readInstalledMembers(*a->classes);
  a->registry.installedQuerySetMembers = std::move(installed.querySet);
  a->registry.installedManagerMembers = std::move(installed.manager);
  return a;
}

}  // namespace ormsight::django
