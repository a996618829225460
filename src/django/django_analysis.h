// The whole Django analysis of a workspace: the installed apps and import roots, every module
// parsed once, the class table over them and the libraries they reach, and the registry of
// models, fields and managers that Django would build.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "django/app_registry.h"
#include "django/django_index.h"
#include "django/lookup_registrations.h"
#include "django/model_registry.h"

namespace ormsight::django {

struct DjangoAnalysis {
  AppRegistry apps;
  std::unique_ptr<WorkspaceParse> parse;  // the table points into it
  std::unique_ptr<ClassTable> classes;
  DjangoRegistry registry;
  std::vector<LookupRegistration> lookupRegistrations;
};

// `relativeFiles` are the workspace walk's paths relative to `root`; files inside a library
// root (a virtual environment the walk did not skip) are libraries, not workspace modules.
// Never throws; what cannot be read is reported in apps.problems and registry.problems.
// `settingsModule` names the settings module (dotted) when the user gives it.
std::unique_ptr<DjangoAnalysis> analyseDjango(std::string_view root, const std::vector<std::string>& relativeFiles,
                                              const std::vector<std::string>& pythonPaths, size_t maxThreads = 0,
                                              std::string_view settingsModule = {});

}  // namespace ormsight::django
