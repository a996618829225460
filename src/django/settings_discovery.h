// Where a Django project names its settings module: DJANGO_SETTINGS_MODULE set in manage.py,
// wsgi.py or asgi.py (os.environ.setdefault(...) or os.environ[...] = ...), or in the pytest
// configuration (pytest.ini, setup.cfg, pyproject.toml), else any module named `settings`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ormsight::django {

struct SettingsCandidate {
  std::string moduleName;  // dotted, e.g. "config.settings"
  std::string importRoot;  // the directory it is imported from (manage.py's own directory)
  std::string foundIn;     // the file that named it, relative to the workspace root
};

// Candidates in order of trust: manage.py (shallowest first), then wsgi.py/asgi.py, then the
// pytest configuration at the root, then modules named settings (shallowest first). No
// candidate is repeated. `pythonFiles` are paths relative to `root`, as the workspace walk
// lists them.
std::vector<SettingsCandidate> findSettingsModules(std::string_view root, const std::vector<std::string>& pythonFiles);

}  // namespace ormsight::django
