// The installed apps of a Django project as django.setup() would register them, read
// statically: the settings module, INSTALLED_APPS, each entry's AppConfig (an explicit class
// path, or the single or `default = True` config of the package's apps.py, else the plain
// AppConfig), its name, label and default_auto_field, and the settings that the model rules
// need (AUTH_USER_MODEL, DEFAULT_AUTO_FIELD). What cannot be read is listed in `problems`,
// never fatal: the analysis goes on with what is known.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ormsight::django {

struct AppConfigInfo {
  std::string name;              // the app's module, e.g. "django.contrib.auth"
  std::string label;             // e.g. "auth"
  std::string defaultAutoField;  // dotted path of the implicit primary key's class
  std::string configClass;       // dotted path of its AppConfig subclass; empty for AppConfig itself
  std::string directory;         // the app package's directory; empty when it was not found
};

struct AppRegistry {
  std::optional<std::string> settingsModule;  // absent when no settings could be read
  std::string settingsFile;
  std::vector<std::string> importRoots;       // the workspace's, in sys.path order
  std::vector<std::string> libraryRoots;      // site-packages of virtual environments, then pythonPaths
  std::vector<AppConfigInfo> apps;            // in INSTALLED_APPS order, clashing labels left out
  std::string authUserModel = "auth.User";
  // False when the settings could not be read or set AUTH_USER_MODEL to something computed:
  // then relations to the user model name no known model (authUserModel keeps Django's
  // default only for deciding which swappable model is registered).
  bool authUserModelKnown = true;
  // Every setting whose value is a string literal: what `getattr(settings, "X", default)`
  // reads in an app's own configuration module.
  std::map<std::string, std::string, std::less<>> stringSettings;
  std::string defaultAutoField = "django.db.models.AutoField";
  std::vector<std::string> problems;          // one line each, for the user
};

struct AppRegistryInput {
  std::string root;                      // the workspace root
  std::vector<std::string> pythonFiles;  // relative to root, as the workspace walk lists them
  std::vector<std::string> pythonPaths;  // library roots (site-packages and the like), in order
  // The settings module the user names (dotted); empty: found in manage.py and the like. When it
  // cannot be read, a problem says so and the settings are found as without it.
  std::string settingsModule = {};
  // The library roots when the caller has found them already (libraryRootsOf), so that the
  // virtual environments are not looked for twice.
  std::optional<std::vector<std::string>> libraryRoots = {};
};

// Reads the registry. Without readable settings, or when INSTALLED_APPS cannot be read at all,
// every package of the workspace holding a `models` module (named from the innermost import
// root) is an app, and so are
// django.contrib.contenttypes and auth where an environment holds them; a problem says so.
//
// Import roots are what Django's sys.path would hold: the directory of the manage.py that
// names the settings, the workspace root, the package directory that pyproject.toml or
// setup.cfg declares (package-dir), a `src/` directory, and any directory that makes
// an installed app importable (an app `student` found at common/djangoapps/student/ makes
// common/djangoapps a root). Library roots are the site-packages of every virtual environment
// at the root or one level below it (a directory holding pyvenv.cfg), then `pythonPaths`;
// a path that does not exist is skipped and reported.
AppRegistry readAppRegistry(const AppRegistryInput& input);

// The site-packages directories of the virtual environments at `root` or one level below.
std::vector<std::string> findVirtualEnvSitePackages(const std::string& root);

// The registry's library roots: the site-packages of virtual environments inside `root`, then
// the python paths that are directories, each once. Those that are not directories are left
// out (the registry reports them).
std::vector<std::string> libraryRootsOf(const std::string& root, const std::vector<std::string>& pythonPaths);

}  // namespace ormsight::django
