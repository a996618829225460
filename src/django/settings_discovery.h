// Where a Django project names its settings: DJANGO_SETTINGS_MODULE set by the scripts that
// start Django (manage.py, wsgi.py, asgi.py), in the pytest and tox configuration (pytest.ini,
// tox.ini, setup.cfg, pyproject.toml), by any other module of the workspace (conftest.py,
// pytest plugins, celery and test-runner modules), `settings.configure(INSTALLED_APPS=...)`
// in such a module, else any module named `settings`. DJANGO_CONFIGURATION, set beside it,
// names the settings class of django-configurations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "django/parsed_module.h"

namespace ormsight::django {

struct SettingsCandidate {
  std::string moduleName;     // dotted, e.g. "config.settings"
  std::string importRoot;     // the directory it is imported from (manage.py's own directory)
  std::string foundIn;        // the file that named it, relative to the workspace root
  std::string configuration;  // the settings class DJANGO_CONFIGURATION names; empty if none
  // The settings are the keyword arguments of a settings.configure(...) call in moduleName.
  bool configureCall = false;
};

// Candidates in order of trust: manage.py (shallowest first), then wsgi.py/asgi.py, then the
// pytest and tox configuration at the root, then conftest.py modules, then other modules that
// set the variable or call settings.configure (shallowest first), then modules named settings
// (shallowest first); of these, the ones named by files at the workspace root come first (a
// manage.py further down may be an example beside a library). No candidate is repeated. `pythonFiles` are paths relative to `root`,
// as the workspace walk lists them.
std::vector<SettingsCandidate> findSettingsModules(std::string_view root, const std::vector<std::string>& pythonFiles);

// True for a candidate that a tool names rather than one guessed from a module's name.
bool isNamedByTooling(const SettingsCandidate& candidate);

// The first settings.configure(INSTALLED_APPS=...) call in `module` (at the top level or in a
// function such as pytest_configure), or nullptr.
const python::CallExpr* findConfigureCall(const ParsedModule& module);

}  // namespace ormsight::django
