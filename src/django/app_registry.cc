#include "django/app_registry.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "discovery/module_name.h"
#include "django/module_finder.h"
#include "django/parsed_module.h"
#include "django/settings_discovery.h"
#include "django/static_values.h"
#include "static_index/visitor/dotted_name.h"

namespace ormsight::django {

using namespace python;

namespace {

constexpr int kMaxImportDepth = 16;

std::string_view parentModule(std::string_view dotted) {
  size_t dot = dotted.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : dotted.substr(0, dot);
}

// Evaluates modules' top-level values, following `from X import ...` between them. Each module
// is evaluated once; an import cycle or a chain deeper than kMaxImportDepth reads as empty.
class ScopeReader {
 public:
  explicit ScopeReader(const ModuleFinder& finder) : finder_(finder) {}

  // The scope of `moduleName`, or nothing when its file cannot be found or parsed.
  std::optional<StaticScope> read(const std::string& moduleName) {
    if (auto it = done_.find(moduleName); it != done_.end()) return it->second;
    if (active_.count(moduleName) || active_.size() >= kMaxImportDepth) return StaticScope{};
    std::optional<FoundModule> found = finder_.find(moduleName);
    if (!found || found->filePath.empty()) return std::nullopt;
    std::unique_ptr<ParsedModule> parsed = loadParsedModule(found->filePath);
    if (!parsed) return std::nullopt;
    active_.insert(moduleName);
    // Relative imports count from the package: the module itself for __init__, else its parent.
    std::string package = found->isPackage ? moduleName : std::string(parentModule(moduleName));
    StaticScope scope;
    evaluateModuleScope(*parsed, scope, [&](uint32_t level, std::string_view module) -> StaticScope {
      std::string target;
      if (level == 0) {
        target = std::string(module);
      } else {
        std::string_view base = package;
        for (uint32_t i = 1; i < level && !base.empty(); ++i) base = parentModule(base);
        if (base.empty()) return {};
        target = std::string(base);
        if (!module.empty()) target += "." + std::string(module);
      }
      return read(target).value_or(StaticScope{});
    });
    active_.erase(moduleName);
    done_[moduleName] = scope;
    return scope;
  }

 private:
  const ModuleFinder& finder_;
  std::map<std::string, StaticScope, std::less<>> done_;
  std::set<std::string, std::less<>> active_;
};

struct ConfigClass {
  std::string className;
  std::string module;  // where the class is defined
  std::optional<std::string> name, label, defaultAutoField;
  std::optional<bool> isDefault;
};

std::optional<std::string> stringAttr(const Expr* value) {
  if (value->kind != ExprKind::Constant) return std::nullopt;
  auto* c = static_cast<const ConstantExpr*>(value);
  if (c->constant != ConstantKind::String) return std::nullopt;
  return std::string(c->value);
}

// The AppConfig subclasses a module holds, with the attributes Django reads from them. Real
// projects derive their configs from a base config of their own or of a library (a shared
// `BaseConfig` in another module), so a base is followed through `from X import Y` into the
// module that defines it, in the workspace or in a library, and its attributes are inherited.
struct ModuleConfigs {
  std::vector<ConfigClass> defined;  // the classes the module defines, in order
  // Every top-level name bound to a config class, defined or imported, as inspect.getmembers
  // sees the module when Django looks for the apps module's candidates.
  std::vector<std::pair<std::string, ConfigClass>> members;
  const ConfigClass* member(std::string_view name) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }
};

class ConfigReader {
 public:
  explicit ConfigReader(const ModuleFinder& finder) : finder_(finder) {}

  // The configs of `moduleName`; empty when it cannot be found or read, or is reached again
  // through an import cycle or past kMaxImportDepth.
  const ModuleConfigs& of(const std::string& moduleName) {
    static const ModuleConfigs kNone;
    if (auto it = done_.find(moduleName); it != done_.end()) return it->second;
    if (active_.count(moduleName) || active_.size() >= kMaxImportDepth) return kNone;
    std::optional<FoundModule> found = finder_.find(moduleName);
    if (!found || found->filePath.empty()) return done_[moduleName];
    std::unique_ptr<ParsedModule> parsed = loadParsedModule(found->filePath);
    if (!parsed) return done_[moduleName];
    active_.insert(moduleName);
    std::string package = found->isPackage ? moduleName : std::string(parentModule(moduleName));
    ModuleConfigs out = read(*parsed, moduleName, package);
    active_.erase(moduleName);
    return done_[moduleName] = std::move(out);
  }

 private:
  ModuleConfigs read(const ParsedModule& m, const std::string& moduleName, const std::string& package) {
    ModuleConfigs out;
    std::vector<std::string_view> appConfigNames;
    for (const Stmt* s : m.module().body) {
      if (s->kind == StmtKind::ImportFrom) {
        auto* imp = static_cast<const ImportFromStmt*>(s);
        std::string target;
        if (imp->level == 0) {
          target = std::string(imp->module);
        } else {
          std::string_view base = package;
          for (uint32_t i = 1; i < imp->level && !base.empty(); ++i) base = parentModule(base);
          if (base.empty()) continue;
          target = std::string(base);
          if (!imp->module.empty()) target += "." + std::string(imp->module);
        }
        if (target.empty()) continue;
        for (const ImportAlias& a : imp->names) {
          if (a.name == "*") continue;
          // Django's AppConfig under another name (from django.apps import AppConfig as Base).
          if (a.name == "AppConfig" && (target == "django.apps" || target == "django.apps.config")) {
            appConfigNames.emplace_back(a.asname.empty() ? a.name : a.asname);
            continue;
          }
          const ConfigClass* cls = of(target).member(a.name);
          if (cls) out.members.emplace_back(std::string(a.asname.empty() ? a.name : a.asname), *cls);
        }
        continue;
      }
      if (s->kind != StmtKind::ClassDef) continue;
      auto* c = static_cast<const ClassDefStmt*>(s);
      const ConfigClass* inherited = nullptr;
      bool isConfig = false;
      for (const Expr* base : c->bases) {
        std::string_view name;
        if (base->kind == ExprKind::Name) name = static_cast<const NameExpr*>(base)->id;
        if (base->kind == ExprKind::Attribute) name = static_cast<const AttributeExpr*>(base)->attr;
        const ConfigClass* known = base->kind == ExprKind::Name ? out.member(name) : nullptr;
        if (known) {
          isConfig = true;
          if (!inherited) inherited = known;  // the first base comes first in the MRO
        } else if (name == "AppConfig" ||
                   std::find(appConfigNames.begin(), appConfigNames.end(), name) != appConfigNames.end()) {
          isConfig = true;
        }
      }
      if (!isConfig) continue;
      ConfigClass cls = inherited ? *inherited : ConfigClass{};
      cls.className = std::string(c->name);
      cls.module = moduleName;
      for (const Stmt* b : c->body) {
        if (b->kind != StmtKind::Assign) continue;
        auto* a = static_cast<const AssignStmt*>(b);
        for (const Expr* t : a->targets) {
          if (t->kind != ExprKind::Name) continue;
          std::string_view attr = static_cast<const NameExpr*>(t)->id;
          if (attr == "name") cls.name = stringAttr(a->value);
          if (attr == "label") cls.label = stringAttr(a->value);
          if (attr == "default_auto_field") cls.defaultAutoField = stringAttr(a->value);
          if (attr == "default" && a->value->kind == ExprKind::Constant) {
            auto k = static_cast<const ConstantExpr*>(a->value)->constant;
            if (k == ConstantKind::True || k == ConstantKind::False) cls.isDefault = k == ConstantKind::True;
          }
        }
      }
      out.defined.push_back(cls);
      out.members.emplace_back(cls.className, std::move(cls));
    }
    return out;
  }

  const ModuleFinder& finder_;
  std::map<std::string, ModuleConfigs, std::less<>> done_;
  std::set<std::string, std::less<>> active_;
};

class AppResolver {
 public:
  AppResolver(const ModuleFinder& finder, AppRegistry& registry) : finder_(finder), r_(registry), configs_(finder) {}

  // AppConfig.create(entry): a module (its apps.py decides the config class), else a dotted
  // path to an AppConfig subclass.
  void add(const std::string& entry) {
    std::optional<AppConfigInfo> info = fromModule(entry);
    if (!info) info = fromClassPath(entry);
    if (!info) {
      r_.problems.push_back("installed app " + entry + ": not found in the workspace or any environment");
      // Still an app: its label is known, and models that name it keep their label.
      info = AppConfigInfo{entry, std::string(lastSegment(entry)), "", "", ""};
    }
    if (info->defaultAutoField.empty()) info->defaultAutoField = r_.defaultAutoField;
    for (const AppConfigInfo& other : r_.apps) {
      if (other.label == info->label) {
        r_.problems.push_back("installed app " + entry + ": label '" + info->label + "' is already used by " +
                              other.name + " (Django refuses this; the first one is kept)");
        return;
      }
    }
    r_.apps.push_back(std::move(*info));
  }

 private:
  std::optional<AppConfigInfo> fromModule(const std::string& entry) {
    std::optional<FoundModule> app = finder_.find(entry);
    if (!app) return std::nullopt;
    std::string directory = app->isPackage ? app->directory : std::string();
    AppConfigInfo info{entry, std::string(lastSegment(entry)), "", "", directory};
    std::optional<FoundModule> appsModule = app->isPackage ? finder_.find(entry + ".apps") : std::nullopt;
    if (!appsModule || appsModule->filePath.empty()) return withDefaultAppConfig(*app, info);
    const ModuleConfigs& configs = configs_.of(entry + ".apps");
    if (configs.members.empty() && !loadParsedModule(appsModule->filePath)) {
      r_.problems.push_back("installed app " + entry + ": " + appsModule->filePath + " could not be read");
      return info;
    }
    // Every config class the apps module binds is a candidate, an imported base config too:
    // with one imported beside the app's own, neither is chosen unless one says default = True.
    std::vector<std::pair<std::string, ConfigClass>> candidates;
    for (size_t i = 0; i < configs.members.size(); ++i) {
      const auto& [binding, c] = configs.members[i];
      if (configs.member(binding) != &c) continue;  // rebound later: the last binding is the module's
      if (c.isDefault.value_or(true)) candidates.emplace_back(binding, c);
    }
    const std::pair<std::string, ConfigClass>* chosen = nullptr;
    if (candidates.size() == 1) {
      chosen = &candidates[0];
    } else {
      std::vector<const std::pair<std::string, ConfigClass>*> defaults;
      for (const auto& c : candidates) {
        if (c.second.isDefault == true) defaults.push_back(&c);
      }
      if (defaults.size() == 1) chosen = defaults[0];
      if (defaults.size() > 1) r_.problems.push_back("installed app " + entry + ": several default AppConfig classes");
    }
    if (!chosen) return withDefaultAppConfig(*app, info);
    apply(info, chosen->second, entry + ".apps." + chosen->first);
    return info;
  }

  // A package's `default_app_config = "pkg.apps.Config"` is followed when apps.py does not
  // decide. Django before 3.2 knew only this; 3.2 lets it override apps.py, 4.1 ignores it: a
  // project that still sets it was written for a Django that follows it, and where apps.py
  // decides, today's Django agrees with apps.py.
  std::optional<AppConfigInfo> withDefaultAppConfig(const FoundModule& app, AppConfigInfo info) {
    if (!app.isPackage || app.filePath.empty()) return info;
    std::unique_ptr<ParsedModule> init = loadParsedModule(app.filePath);
    if (!init) return info;
    for (const Stmt* s : init->module().body) {
      if (s->kind != StmtKind::Assign) continue;
      auto* a = static_cast<const AssignStmt*>(s);
      if (a->targets.size != 1 || a->targets[0]->kind != ExprKind::Name ||
          static_cast<const NameExpr*>(a->targets[0])->id != "default_app_config") {
        continue;
      }
      std::optional<std::string> path = stringAttr(a->value);
      if (!path || *path == info.name) break;
      std::optional<AppConfigInfo> named = fromClassPath(*path);
      if (named) {
        named->directory = info.directory;
        return named;
      }
      break;
    }
    return info;
  }

  std::optional<AppConfigInfo> fromClassPath(const std::string& entry) {
    std::string module(parentModule(entry));
    std::string className(lastSegment(entry));
    if (module.empty()) return std::nullopt;
    std::optional<FoundModule> found = finder_.find(module);
    if (!found || found->filePath.empty()) return std::nullopt;
    if (const ConfigClass* cls = configs_.of(module).member(className)) {
      const ConfigClass& c = *cls;
      if (!c.name) {
        r_.problems.push_back("installed app " + entry + ": the AppConfig class sets no name");
        return std::nullopt;
      }
      AppConfigInfo info{*c.name, std::string(lastSegment(*c.name)), "", "", ""};
      if (std::optional<FoundModule> app = finder_.find(*c.name); app && app->isPackage) info.directory = app->directory;
      apply(info, c, entry);
      return info;
    }
    return std::nullopt;
  }

  // `configPath` is the config class as the entry reaches it (Django's app_config_name).
  static void apply(AppConfigInfo& info, const ConfigClass& c, const std::string& configPath) {
    if (c.name) info.name = *c.name;
    info.label = c.label ? *c.label : std::string(lastSegment(info.name));
    if (c.defaultAutoField) info.defaultAutoField = *c.defaultAutoField;
    info.configClass = configPath;
  }

  const ModuleFinder& finder_;
  AppRegistry& r_;
  ConfigReader configs_;
};

namespace fs = std::filesystem;

bool isDirectoryPath(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

void addUnique(std::vector<std::string>& list, const std::string& item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// The directories of the walked files, each with the first file under it, by last name: an
// installed app no root imports is looked for among them, where scanning every file's path for
// every such entry (most are libraries that are not there) cost as much as reading the apps.
class WorkspaceDirectories {
 public:
  explicit WorkspaceDirectories(const std::vector<std::string>& files) {
    std::unordered_set<std::string_view> seen;
    std::string_view previous;  // the last file's directory: the walk lists a directory's files together
    for (size_t i = 0; i < files.size(); ++i) {
      const std::string_view f = files[i];
      const size_t last = f.rfind('/');
      if (last == std::string_view::npos) continue;
      if (f.substr(0, last) == previous) continue;
      previous = f.substr(0, last);
      for (size_t slash = f.find('/'); slash != std::string_view::npos; slash = f.find('/', slash + 1)) {
        const std::string_view dir = f.substr(0, slash);
        if (!seen.insert(dir).second) continue;
        const size_t cut = dir.rfind('/');
        byLast_[cut == std::string_view::npos ? dir : dir.substr(cut + 1)].push_back(Dir{dir, i});
      }
    }
  }

  // The shortest `prefix` such that `prefix/path` is a directory of the walk; among equally
  // short ones, the one whose first file comes first.
  std::optional<std::string_view> shortestPrefixHolding(std::string_view path) const {
    const size_t cut = path.rfind('/');
    auto it = byLast_.find(cut == std::string_view::npos ? path : path.substr(cut + 1));
    if (it == byLast_.end()) return std::nullopt;
    std::optional<std::string_view> best;
    size_t bestFile = 0;
    for (const Dir& d : it->second) {
      if (d.path.size() <= path.size() || !d.path.ends_with(path) || d.path[d.path.size() - path.size() - 1] != '/') continue;
      const std::string_view prefix = d.path.substr(0, d.path.size() - path.size() - 1);
      if (!best || prefix.size() < best->size() || (prefix.size() == best->size() && d.firstFile < bestFile)) {
        best = prefix;
        bestFile = d.firstFile;
      }
    }
    return best;
  }

 private:
  struct Dir {
    std::string_view path;
    size_t firstFile;
  };
  std::unordered_map<std::string_view, std::vector<Dir>> byLast_;
};

// The directory above the first place in the workspace where `entry`'s package lives, when
// the current roots cannot import it: common/djangoapps for an entry `student` found at
// common/djangoapps/student/.
std::optional<std::string> rootThatImports(const AppRegistryInput& input, const WorkspaceDirectories& directories,
                                           std::string_view entry) {
  std::string path(entry);
  for (char& c : path) {
    if (c == '.') c = '/';
  }
  std::optional<std::string_view> best = directories.shortestPrefixHolding(path);
  if (!best) return std::nullopt;
  return joinRootPath(input.root, *best);
}

// The root package directory that packaging configuration declares: `"" = "src"` in
// pyproject.toml's [tool.setuptools.package-dir] (or an inline package-dir table), or
// `package_dir = =src` in setup.cfg's [options]. Empty when none is declared.
std::string declaredPackageDir(const std::string& root) {
  auto trim = [](std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
    return v;
  };
  auto unquote = [&](std::string_view v) {
    v = trim(v);
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    return v;
  };
  // `"" = "src"` (a TOML table entry for the root package) anywhere in `text`.
  auto rootEntry = [&](std::string_view text) -> std::string {
    for (std::string_view empty : {std::string_view("\"\""), std::string_view("''")}) {
      size_t at = text.find(empty);
      if (at == std::string_view::npos) continue;
      std::string_view rest = trim(text.substr(at + 2));
      if (rest.empty() || rest.front() != '=') continue;
      rest = trim(rest.substr(1));
      size_t end = rest.find_first_of(",}");
      return std::string(unquote(rest.substr(0, end)));
    }
    return {};
  };
  std::ifstream toml(joinRootPath(root, "pyproject.toml"));
  std::string line, section;
  while (toml && std::getline(toml, line)) {
    std::string_view l = trim(line);
    if (l.size() > 1 && l.front() == '[') {
      section = std::string(l);
      continue;
    }
    bool inTable = section == "[tool.setuptools.package-dir]";
    bool inline_ = section == "[tool.setuptools]" && l.substr(0, 11) == "package-dir";
    if (inTable || inline_) {
      std::string dir = rootEntry(l);
      if (!dir.empty()) return dir;
    }
  }
  std::ifstream cfg(joinRootPath(root, "setup.cfg"));
  section.clear();
  while (cfg && std::getline(cfg, line)) {
    std::string_view l = trim(line);
    if (l.size() > 1 && l.front() == '[') {
      section = std::string(l);
      continue;
    }
    if (section != "[options]" || l.substr(0, 11) != "package_dir") continue;
    l = trim(l.substr(11));
    if (l.empty() || l.front() != '=') continue;
    l = trim(l.substr(1));
    if (!l.empty() && l.front() == '=') return std::string(trim(l.substr(1)));  // package_dir = =src
    if (!l.empty()) continue;
    // The value on the indented lines that follow: `    =src`.
    while (std::getline(cfg, line)) {
      if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
      std::string_view v = trim(line);
      if (!v.empty() && v.front() == '=') return std::string(trim(v.substr(1)));
    }
    break;
  }
  return {};
}

}  // namespace

std::vector<std::string> findVirtualEnvSitePackages(const std::string& root) {
  std::vector<std::string> out;
  std::vector<fs::path> venvs;
  std::error_code ec;
  if (fs::is_regular_file(fs::path(root) / "pyvenv.cfg", ec)) venvs.push_back(root);
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code inner;
    if (it->is_directory(inner) && fs::is_regular_file(it->path() / "pyvenv.cfg", inner)) venvs.push_back(it->path());
  }
  std::sort(venvs.begin(), venvs.end());
  for (const fs::path& venv : venvs) {
    std::vector<std::string> found;
    for (fs::directory_iterator lib(venv / "lib", ec), end; !ec && lib != end; lib.increment(ec)) {
      std::error_code inner;
      fs::path site = lib->path() / "site-packages";
      if (lib->path().filename().string().rfind("python", 0) == 0 && fs::is_directory(site, inner)) {
        found.push_back(site.string());
      }
    }
    ec.clear();
    std::sort(found.begin(), found.end());
    out.insert(out.end(), found.begin(), found.end());
  }
  return out;
}

std::vector<std::string> libraryRootsOf(const std::string& root, const std::vector<std::string>& pythonPaths) {
  std::vector<std::string> roots = findVirtualEnvSitePackages(root);
  for (const std::string& p : pythonPaths) {
    if (isDirectoryPath(p)) addUnique(roots, p);
  }
  return roots;
}

namespace {

// The settings a settings.configure(...) call in `moduleName` gives: its keyword arguments,
// read with the module's top-level names.
std::optional<StaticScope> configuredSettings(const ModuleFinder& finder, const std::string& moduleName,
                                              const StaticScope& moduleScope) {
  std::optional<FoundModule> found = finder.find(moduleName);
  if (!found || found->filePath.empty()) return std::nullopt;
  std::unique_ptr<ParsedModule> parsed = loadParsedModule(found->filePath);
  const CallExpr* call = parsed ? findConfigureCall(*parsed) : nullptr;
  if (!call) return std::nullopt;
  StaticScope out;
  for (const Keyword& k : call->keywords) {
    if (!k.name.empty()) out[std::string(k.name)] = evaluateExpression(*parsed, k.value, moduleScope);
  }
  return out;
}

// Settings kept as the members of a class (django-configurations' Configuration subclasses,
// or a class whose members a module copies into itself) when the module itself sets no
// INSTALLED_APPS: the class DJANGO_CONFIGURATION names, else every class that sets it, joined.
void adoptSettingsClass(StaticScope& scope, const std::string& configuration, const std::string& moduleName,
                        AppRegistry& r) {
  std::vector<std::string> classes;
  for (const auto& [name, value] : scope) {
    size_t dot = name.find('.');
    if (dot != std::string::npos && name.compare(dot, std::string::npos, ".INSTALLED_APPS") == 0) {
      classes.push_back(name.substr(0, dot));
    }
  }
  if (classes.empty()) return;
  if (std::find(classes.begin(), classes.end(), configuration) != classes.end()) classes = {configuration};
  StaticScope joined;
  for (size_t i = 0; i < classes.size(); ++i) {
    const std::string prefix = classes[i] + ".";
    StaticScope members;
    for (auto it = scope.lower_bound(prefix); it != scope.end() && it->first.starts_with(prefix); ++it) {
      std::string member = it->first.substr(prefix.size());
      if (member.find('.') == std::string::npos) members[member] = it->second;
    }
    joined = i == 0 ? std::move(members) : joinScopes(joined, members);
  }
  for (auto& [name, value] : joined) scope[name] = std::move(value);
  if (classes.size() > 1) {
    std::string list;
    for (size_t i = 0; i < classes.size(); ++i) list += (i ? ", " : "") + classes[i];
    r.problems.push_back("settings classes " + list + " in " + moduleName +
                         " each set INSTALLED_APPS; the apps of all are kept (DJANGO_CONFIGURATION would name one)");
  }
}

// The workspace's import roots for settings imported from `importRoot`, in sys.path order: that
// directory, the workspace root, the declared package directory and src/.
std::vector<std::string> workspaceRootsFor(const AppRegistryInput& input, const std::string& importRoot) {
  std::vector<std::string> roots{importRoot};
  addUnique(roots, input.root);
  std::string packageDir = declaredPackageDir(input.root);
  if (!packageDir.empty() && packageDir.find("..") == std::string::npos && isDirectoryPath(joinRootPath(input.root, packageDir))) {
    addUnique(roots, joinRootPath(input.root, packageDir));
  }
  if (isDirectoryPath(joinRootPath(input.root, "src"))) addUnique(roots, joinRootPath(input.root, "src"));
  return roots;
}

// Every package of the workspace holding a `models` module, named from the innermost import
// root above it, outermost packages first. A package inside another one is an app of its own
// (test apps of a library are): which app a model belongs to is then decided as Django
// decides it, by the longest app name that prefixes its module.
std::vector<std::string> packagesWithModels(const AppRegistryInput& input, const std::vector<std::string>& roots,
                                            const std::vector<std::string>& libraryRoots) {
  std::vector<std::string> found;
  std::set<std::string> seen;
  for (const std::string& f : input.pythonFiles) {
    std::string path = joinRootPath(input.root, f);
    bool library = false;
    for (const std::string& lib : libraryRoots) library = library || isUnderDirectory(path, lib);
    if (library) continue;
    std::string module = moduleNameUnderRoots(roots, path);
    if (module.empty()) continue;
    if (lastSegment(module) != "models") continue;
    std::string app(parentModule(module));
    if (!app.empty() && isDottedModuleName(app) && seen.insert(app).second) found.push_back(app);
  }
  auto dots = [](const std::string& m) { return std::count(m.begin(), m.end(), '.'); };
  std::stable_sort(found.begin(), found.end(), [&](const std::string& a, const std::string& b) {
    return dots(a) != dots(b) ? dots(a) < dots(b) : a < b;
  });
  return found;
}

// The apps Django would most likely have when INSTALLED_APPS cannot be read: the project's
// packages with models, then contenttypes and auth where an environment has them, so that no
// project model is dropped for want of an app.
void addFallbackApps(const AppRegistryInput& input, const ModuleFinder& finder, AppRegistry& r, const std::string& why) {
  std::vector<std::string> packages = packagesWithModels(input, r.importRoots, r.libraryRoots);
  std::vector<std::string> added;
  AppResolver resolver(finder, r);
  for (const std::string& app : packages) {
    bool listed = false;
    for (const AppConfigInfo& a : r.apps) listed = listed || app == a.name;
    if (listed) continue;
    size_t before = r.apps.size();
    resolver.add(app);
    if (r.apps.size() > before) added.push_back(r.apps.back().label);
  }
  // Nearly every project installs these two; a workspace without a model of its own is no
  // Django project, and gets none.
  for (const char* contrib : {"django.contrib.contenttypes", "django.contrib.auth"}) {
    if (added.empty()) break;
    bool listed = false;
    for (const AppConfigInfo& a : r.apps) listed = listed || a.name == contrib;
    if (listed || !finder.find(contrib)) continue;
    size_t before = r.apps.size();
    resolver.add(contrib);
    if (r.apps.size() > before) added.push_back(r.apps.back().label);
  }
  if (added.empty()) return;
  std::string list;
  for (size_t i = 0; i < added.size() && i < 8; ++i) list += (i ? ", " : "") + added[i];
  if (added.size() > 8) list += " and " + std::to_string(added.size() - 8) + " more";
  r.problems.push_back(why + "; " + std::to_string(added.size()) + " packages with a models module are taken as apps (" +
                       list + "); name the settings with --settings MODULE");
}

}  // namespace

AppRegistry readAppRegistry(const AppRegistryInput& input) {
  AppRegistry r;
  r.libraryRoots = input.libraryRoots ? *input.libraryRoots : libraryRootsOf(input.root, input.pythonPaths);
  for (const std::string& p : input.pythonPaths) {
    if (!isDirectoryPath(p)) r.problems.push_back("python path " + p + " is not a directory; it is left out");
  }
  std::vector<SettingsCandidate> candidates = findSettingsModules(input.root, input.pythonFiles);
  if (!input.settingsModule.empty()) {
    // Imported from the directory of the project's manage.py when there is one, else the root.
    std::string importRoot = input.root;
    for (const SettingsCandidate& c : candidates) {
      if (c.foundIn.ends_with("manage.py")) {
        importRoot = c.importRoot;
        break;
      }
    }
    candidates.insert(candidates.begin(), SettingsCandidate{input.settingsModule, importRoot, "the options", "", false});
  }
  // One view of the file system for every finder below: each candidate probes the same roots.
  const ModuleFinder probes({});
  std::optional<WorkspaceDirectories> directoriesForSettings;
  for (size_t index = 0; index < candidates.size(); ++index) {
    const SettingsCandidate& candidate = candidates[index];
    std::vector<std::string> workspaceRoots = workspaceRootsFor(input, candidate.importRoot);
    std::vector<std::string> roots = workspaceRoots;
    roots.insert(roots.end(), r.libraryRoots.begin(), r.libraryRoots.end());
    ModuleFinder finder = probes.withRoots(roots);
    // Settings named by a module deep in the tree (a test runner, a pytest plugin) are imported
    // from wherever their package is: the directory above it becomes a root.
    if (std::string package(parentModule(candidate.moduleName)); !package.empty() && !finder.find(candidate.moduleName)) {
      if (!directoriesForSettings) directoriesForSettings.emplace(input.pythonFiles);
      std::optional<std::string> extra = rootThatImports(input, *directoriesForSettings, package);
      if (extra && std::find(workspaceRoots.begin(), workspaceRoots.end(), *extra) == workspaceRoots.end()) {
        workspaceRoots.insert(workspaceRoots.begin() + 1, *extra);
        roots.insert(roots.begin() + 1, *extra);
        finder = probes.withRoots(roots);
      }
    }
    ScopeReader reader(finder);
    std::optional<StaticScope> scope = reader.read(candidate.moduleName);
    if (scope && candidate.configureCall) scope = configuredSettings(finder, candidate.moduleName, *scope);
    if (scope && !scope->count("INSTALLED_APPS")) adoptSettingsClass(*scope, candidate.configuration, candidate.moduleName, r);
    auto apps = scope ? scope->find("INSTALLED_APPS") : StaticScope::iterator{};
    if (!scope || apps == scope->end()) {
      if (candidate.foundIn == "the options") {
        r.problems.push_back("settings module " + candidate.moduleName +
                             (scope ? " sets no INSTALLED_APPS" : " is not found under the workspace's import roots") +
                             "; the settings are looked for as without it");
      }
      continue;
    }
    r.settingsModule = candidate.moduleName;
    r.settingsFile = finder.find(candidate.moduleName)->filePath;
    // The others the tooling names (not mere modules called settings) are said, so that the
    // user can choose another; settings the user chose need no such line.
    std::vector<std::string> others;
    for (size_t j = index + 1; j < candidates.size() && candidate.foundIn != "the options"; ++j) {
      const SettingsCandidate& c = candidates[j];
      if (isNamedByTooling(c) && c.moduleName != candidate.moduleName &&
          std::find(others.begin(), others.end(), c.moduleName) == others.end()) {
        others.push_back(c.moduleName);
      }
    }
    if (!others.empty()) {
      std::string list;
      for (size_t i = 0; i < others.size() && i < 4; ++i) list += (i ? ", " : "") + others[i];
      if (others.size() > 4) list += " and " + std::to_string(others.size() - 4) + " more";
      r.problems.push_back("settings module " + candidate.moduleName + " (named in " + candidate.foundIn +
                           ") is used; also named: " + list + " (choose with --settings MODULE)");
    }
    if (auto it = scope->find("AUTH_USER_MODEL"); it != scope->end()) {
      if (it->second.kind == StaticValue::Kind::String) {
        r.authUserModel = it->second.text;
      } else {
        r.authUserModelKnown = false;
        r.problems.push_back("AUTH_USER_MODEL in " + candidate.moduleName +
                             " is not a literal; relations to the user model are left unresolved");
      }
    }
    for (const auto& [name, value] : *scope) {
      if (value.kind == StaticValue::Kind::String && name.find('.') == std::string::npos) r.stringSettings.emplace(name, value.text);
    }
    if (auto it = scope->find("DEFAULT_AUTO_FIELD"); it != scope->end() && it->second.kind == StaticValue::Kind::String) {
      r.defaultAutoField = it->second.text;
    }
    const StaticValue& listed = apps->second;
    const bool unreadable = listed.kind != StaticValue::Kind::List || (listed.items.empty() && !listed.complete);
    if (!unreadable && !listed.complete) {
      r.problems.push_back("INSTALLED_APPS in " + candidate.moduleName + " is partly computed; only its literal entries are used");
    }
    if (listed.branched) {
      r.problems.push_back("INSTALLED_APPS in " + candidate.moduleName +
                           " depends on a condition that cannot be evaluated; the apps of every branch are kept");
    }
    // Entries the roots so far cannot import add the directory that would.
    std::optional<WorkspaceDirectories> directories;
    for (const std::string& entry : listed.items) {
      // The entry is a module, or a config class path whose module is its parent.
      std::string parent(parentModule(entry));
      if (finder.find(entry) || (!parent.empty() && finder.find(parent))) continue;
      if (!directories) directories.emplace(input.pythonFiles);
      std::optional<std::string> extra = rootThatImports(input, *directories, entry);
      if (!extra && !parent.empty()) extra = rootThatImports(input, *directories, parent);
      if (extra) addUnique(workspaceRoots, *extra);
    }
    r.importRoots = workspaceRoots;
    roots = workspaceRoots;
    roots.insert(roots.end(), r.libraryRoots.begin(), r.libraryRoots.end());
    ModuleFinder full = finder.withRoots(roots);
    AppResolver resolver(full, r);
    for (const std::string& entry : listed.items) resolver.add(entry);
    if (unreadable) addFallbackApps(input, full, r, "INSTALLED_APPS in " + candidate.moduleName + " is computed");
    return r;
  }

  // No settings: the roots a project at the root or in src/ would have, plus the directory of
  // a manage.py one level down (a repository holding the project in a folder).
  r.authUserModelKnown = false;
  std::string importRoot = input.root;
  for (const std::string& f : input.pythonFiles) {
    if (f.ends_with("/manage.py") && std::count(f.begin(), f.end(), '/') == 1) {
      importRoot = joinRootPath(input.root, f.substr(0, f.rfind('/')));
      break;
    }
  }
  r.importRoots = workspaceRootsFor(input, importRoot);
  std::vector<std::string> roots = r.importRoots;
  roots.insert(roots.end(), r.libraryRoots.begin(), r.libraryRoots.end());
  addFallbackApps(input, probes.withRoots(roots), r, "no Django settings with INSTALLED_APPS found");
  if (r.apps.empty()) r.problems.push_back("no Django settings with INSTALLED_APPS found, and no package with a models module");
  return r;
}

}  // namespace ormsight::django
