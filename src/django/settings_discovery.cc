/*
 * Gathers the modules that may hold a workspace's Django settings, in order of preference. Python
 * files are sorted into start scripts, conftests and others by name and text, and the chosen ones
 * are parsed and walked for environment settings and configure calls. Scripts are taken first,
 * then the config files at the root, conftests, other modules, and last the modules that are
 * merely named settings. A candidate already in the list is not added again, so the order of these
 * passes decides which source is remembered. A final step moves what tooling at the workspace root
 * names to the front.
 */
#include "django/settings_discovery.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <fstream>
#include <sstream>

#include "discovery/module_name.h"
#include "django/parsed_module.h"
#include "static_index/file_reader.h"

namespace ormsight::django {

using namespace python;

namespace {

constexpr std::string_view kVariable = "DJANGO_SETTINGS_MODULE";

std::string_view baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// An empty `dir` stands for the root itself, as dirName gives for a file directly in the root.
std::string under(std::string_view root, std::string_view dir) {
  return dir.empty() ? std::string(root) : joinRootPath(root, dir);
}

// Counts slashes: `manage.py` has depth 0, `a/b/manage.py` depth 2.
size_t depth(std::string_view path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

// Accepts a null expression, and writes `out` only when it returns true.
bool isStringConstant(const Expr* e, std::string_view* out) {
  if (e == nullptr || e->kind != ExprKind::Constant) return false;
  auto* c = static_cast<const ConstantExpr*>(e);
  if (c->constant != ConstantKind::String) return false;
  *out = c->value;
  return true;
}

// os.environ or a bare `environ` (from os import environ).
bool isEnviron(const Expr* e) {
  if (e->kind == ExprKind::Name) return static_cast<const NameExpr*>(e)->id == "environ";
  if (e->kind != ExprKind::Attribute) return false;
  auto* a = static_cast<const AttributeExpr*>(e);
  return a->attr == "environ" && a->value->kind == ExprKind::Name &&
         static_cast<const NameExpr*>(a->value)->id == "os";
}

// What one file sets, filled by collect. Both lists keep source order; the callers pair the first
// configuration with each of the file's modules.
struct Named {
  std::vector<std::string> modules;         // DJANGO_SETTINGS_MODULE values, in order
  std::vector<std::string> configurations;  // DJANGO_CONFIGURATION values
  bool configureCall = false;               // settings.configure(INSTALLED_APPS=...)
};

// `os.environ.setdefault(NAME, "value")` or `os.environ[NAME] = "value"`: NAME and value.
bool environmentSetting(const Stmt* s, std::string_view* key, std::string_view* value) {
  // `key` may already be written when the result is false, as for `os.environ[NAME] = f()`, so
  // callers read both texts only after true.
  if (s->kind == StmtKind::Assign) {
    auto* a = static_cast<const AssignStmt*>(s);
    // A chained assignment has several targets, and one that is an environ subscript is enough.
    for (const Expr* t : a->targets) {
      if (t->kind != ExprKind::Subscript) continue;
      auto* sub = static_cast<const SubscriptExpr*>(t);
      if (isEnviron(sub->value) && isStringConstant(sub->slice, key) && isStringConstant(a->value, value)) return true;
    }
    return false;
  }
  if (s->kind != StmtKind::Other || static_cast<const OtherStmt*>(s)->other != OtherStmtKind::Expr) return false;
  const Expr* v = static_cast<const ExprStmt*>(s)->value;
  if (v->kind != ExprKind::Call) return false;
  auto* call = static_cast<const CallExpr*>(v);
  // The value must be given: a setdefault with the name alone sets no module.
  if (call->func->kind != ExprKind::Attribute || call->args.size != 2) return false;
  auto* f = static_cast<const AttributeExpr*>(call->func);
  return f->attr == "setdefault" && isEnviron(f->value) && isStringConstant(call->args[0], key) &&
         isStringConstant(call->args[1], value);
}

// settings.configure(INSTALLED_APPS=...), as a test runner or conftest.py configures Django.
bool isConfigureCall(const Stmt* s) {
  if (s->kind != StmtKind::Other || static_cast<const OtherStmt*>(s)->other != OtherStmtKind::Expr) return false;
  const Expr* v = static_cast<const ExprStmt*>(s)->value;
  if (v->kind != ExprKind::Call) return false;
  auto* call = static_cast<const CallExpr*>(v);
  // The object before `.configure` is not checked; the INSTALLED_APPS keyword is what tells this
  // call from other configure methods.
  if (call->func->kind != ExprKind::Attribute || static_cast<const AttributeExpr*>(call->func)->attr != "configure") return false;
  for (const Keyword& k : call->keywords) {
    if (k.name == "INSTALLED_APPS") return true;
  }
  return false;
}

// What the statements set, searched through nested blocks (if __name__ == "__main__",
// def main(), try, with) since scripts set it inside them.
void collect(Span<const Stmt*> body, Named& found) {
  for (const Stmt* s : body) {
    std::string_view key, value;
    if (environmentSetting(s, &key, &value)) {
      if (key == kVariable) found.modules.emplace_back(value);
      if (key == "DJANGO_CONFIGURATION") found.configurations.emplace_back(value);
      continue;
    }
    if (isConfigureCall(s)) {
      found.configureCall = true;
      continue;
    }
    // Both branches of an `if` are searched because conditions are not evaluated, so one file can
    // yield several modules.
    switch (s->kind) {
      case StmtKind::FunctionDef:
        collect(static_cast<const FunctionDefStmt*>(s)->body, found);
        break;
      case StmtKind::If:
        collect(static_cast<const IfStmt*>(s)->body, found);
        collect(static_cast<const IfStmt*>(s)->orelse, found);
        break;
      case StmtKind::Other:
        collect(static_cast<const OtherStmt*>(s)->body, found);
        break;
      default:
        break;
    }
  }
}

// DJANGO_SETTINGS_MODULE = value in an ini or toml file, in any section that pytest reads
// ([pytest], [tool:pytest], [tool.pytest.ini_options]) or in tox's environments (setenv lines
// of [testenv] and [testenv:NAME]); quotes are optional. pytest-django's `--ds=value` among the
// options of a pytest section counts too.
std::string fromConfigFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string line, section;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    // The size test keeps `size() - 2` from wrapping on a lone `[`. For `[tool:pytest]`, 13
    // characters long, the 11 between the brackets become the section.
    if (l.size() > 1 && l.front() == '[') {
      section = std::string(l.substr(1, l.size() - 2));
      continue;
    }
    const bool pytest = section == "pytest" || section == "tool:pytest" || section == "tool.pytest.ini_options";
    const bool tox = section == "testenv" || section.starts_with("testenv:");
    if (!pytest && !tox) continue;
    // Looked for anywhere in the line, since the option may follow others: `addopts =
    // "--ds=proj.settings -q"` gives `proj.settings`, cut at the space. Without a stop character
    // the rest of the line is the value.
    if (size_t ds = l.find("--ds="); pytest && ds != std::string_view::npos) {
      std::string_view v = l.substr(ds + 5);
      size_t stop = v.find_first_of(" \t\"',]");
      v = v.substr(0, stop);
      if (!v.empty()) return std::string(v);
    }
    if (l.substr(0, kVariable.size()) != kVariable) continue;
    l.remove_prefix(kVariable.size());
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // A separator has to follow the name, which also turns away longer names that merely begin
    // with the variable's.
    if (l.empty() || (l.front() != '=' && l.front() != ':')) continue;
    l.remove_prefix(1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    // A quoted value ends at the same kind of quote, so text after it is dropped; a line whose
    // quote does not close is skipped.
    if (!l.empty() && (l.front() == '"' || l.front() == '\'')) {
      char q = l.front();
      l.remove_prefix(1);
      size_t close = l.find(q);
      if (close == std::string_view::npos) continue;
      l = l.substr(0, close);
    }
    return std::string(l);
  }
  // Empty means nothing was found, and findSettingsModules then adds no candidate.
  return {};
}

}  // namespace

namespace {

// Walks the same nested blocks as collect, so a file for which collect reports a configure call
// also yields the call here. The first in source order wins, with the body of an `if` before its
// else branch.
const CallExpr* configureCallIn(Span<const Stmt*> body) {
  for (const Stmt* s : body) {
    // The casts hold because isConfigureCall has just checked that this is an expression statement
    // whose value is a call.
    if (isConfigureCall(s)) return static_cast<const CallExpr*>(static_cast<const ExprStmt*>(s)->value);
    const CallExpr* found = nullptr;
    if (s->kind == StmtKind::FunctionDef) found = configureCallIn(static_cast<const FunctionDefStmt*>(s)->body);
    if (s->kind == StmtKind::If) {
      found = configureCallIn(static_cast<const IfStmt*>(s)->body);
      if (!found) found = configureCallIn(static_cast<const IfStmt*>(s)->orelse);
    }
    if (s->kind == StmtKind::Other) found = configureCallIn(static_cast<const OtherStmt*>(s)->body);
    if (found) return found;
  }
  return nullptr;
}

}  // namespace

// The result points into the module's tree, so `module` must outlive it; null when there is no
// such call.
const CallExpr* findConfigureCall(const ParsedModule& module) { return configureCallIn(module.module().body); }

// False for a candidate found through a settings file itself: `proj/settings.py`, or
// `proj/settings/__init__.py`, where both the file name and its directory's name are compared.
// manage.py counts as tooling.
bool isNamedByTooling(const SettingsCandidate& candidate) {
  return !candidate.foundIn.empty() && baseName(candidate.foundIn) != "settings.py" &&
         !(baseName(candidate.foundIn) == "__init__.py" && baseName(dirName(candidate.foundIn)) == "settings");
}

std::vector<SettingsCandidate> findSettingsModules(std::string_view root, const std::vector<std::string>& pythonFiles) {
  std::vector<SettingsCandidate> out;
  auto add = [&](std::string module, std::string importRoot, std::string foundIn, std::string configuration = {},
                 bool configureCall = false) {
    // The first candidate wins and keeps its foundIn and configuration. A configure call stays
    // separate from a settings module of the same name, because the two are read differently.
    for (const SettingsCandidate& c : out) {
      if (c.moduleName == module && c.importRoot == importRoot && c.configureCall == configureCall) return;
    }
    out.push_back({std::move(module), std::move(importRoot), std::move(foundIn), std::move(configuration), configureCall});
  };
  // Ties in depth are broken by path, so the result does not depend on the order of `pythonFiles`.
  auto shallowFirst = [](std::vector<std::string>& list) {
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
    });
  };
  auto read = [&](const std::string& f) {
    Named found;
    // A file that cannot be loaded gives an empty Named and so adds nothing.
    if (auto parsed = loadParsedModule(joinRootPath(root, f))) collect(parsed->module().body, found);
    return found;
  };

  // Scripts that start Django; then every other module that mentions the variable or configures
  // the settings, found by its text so that only those few are parsed.
  std::vector<std::string> scripts[2], conftests, others;
  // One buffer serves the whole loop: each text is searched within its own turn and not kept.
  SourceBuffer buffer;
  for (const std::string& f : pythonFiles) {
    std::string_view name = baseName(f);
    // The start scripts skip the text test, as they are few and are parsed in any case.
    if (name == "manage.py") {
      scripts[0].push_back(f);
    } else if (name == "wsgi.py" || name == "asgi.py") {
      scripts[1].push_back(f);
    } else {
      std::optional<std::string_view> text = readSourceFileInto(joinRootPath(root, f), buffer);
      if (!text) continue;
      bool mentions = text->find(kVariable) != std::string::npos;
      // This is only a cheap filter: the two texts may be unrelated, and the parse in read
      // decides.
      bool configures = text->find(".configure(") != std::string::npos && text->find("INSTALLED_APPS") != std::string::npos;
      if (mentions || configures) (name == "conftest.py" ? conftests : others).push_back(f);
    }
  }
  buffer.release();
  for (auto& list : scripts) {
    shallowFirst(list);
    for (const std::string& f : list) {
      Named found = read(f);
      // manage.py runs from its own directory, which Python puts first on sys.path. A
      // wsgi.py sits inside the project package, so its importer is one level up; the root
      // serves when that cannot be told.
      std::string dir(dirName(f));
      // `site/manage.py` gives `site` under the root, and so does `site/proj/wsgi.py`. For
      // `proj/wsgi.py` the level above is empty, which gives the root itself.
      std::string importRoot = &list == &scripts[0] ? under(root, dir) : under(root, dirName(dir));
      std::string configuration = found.configurations.empty() ? std::string() : found.configurations.front();
      for (std::string& m : found.modules) add(std::move(m), importRoot, f, configuration);
    }
  }
  // Each file gives at most one module, and the order counts when several name different ones.
  for (const char* config : {"pytest.ini", "tox.ini", "setup.cfg", "pyproject.toml"}) {
    std::string module = fromConfigFile(joinRootPath(root, config));
    if (!module.empty()) add(std::move(module), std::string(root), config);
  }
  for (auto* list : {&conftests, &others}) {
    shallowFirst(*list);
    for (const std::string& f : *list) {
      Named found = read(f);
      // Imported as pytest and test runners import: from the first directory above the file
      // that is not a package.
      std::string dir(dirName(f));
      while (!dir.empty() && std::filesystem::exists(joinRootPath(root, dir + "/__init__.py"))) dir = std::string(dirName(dir));
      // With `__init__.py` in `a/b/tests` and `a/b` but not in `a`, the file
      // `a/b/tests/conftest.py` is imported from `a`. If each directory is a package, `dir` ends
      // empty and the root serves.
      std::string importRoot = under(root, dir);
      std::string configuration = found.configurations.empty() ? std::string() : found.configurations.front();
      for (std::string& m : found.modules) add(std::move(m), importRoot, f, configuration);
      if (found.configureCall) {
        // Here the file holding the call is itself the candidate, named from the same import root.
        // It comes in addition to the modules the file names through the environment.
        std::string module = moduleNameFor(importRoot, joinRootPath(root, f));
        add(std::move(module), importRoot, f, {}, true);
      }
    }
  }
  // Modules named settings, shallowest module first: x/settings/__init__.py is x.settings.
  std::vector<std::pair<std::string, std::string>> named;  // module name, file
  for (const std::string& f : pythonFiles) {
    bool settingsPackage = baseName(f) == "__init__.py" && baseName(dirName(f)) == "settings";
    if (baseName(f) == "settings.py" || settingsPackage) named.emplace_back(moduleNameFor(root, joinRootPath(root, f)), f);
  }
  // Counting dots in the module name, not slashes in the path, ranks `x/settings/__init__.py`
  // level with `x/settings.py`: both are `x.settings`.
  auto dots = [](const std::string& m) { return std::count(m.begin(), m.end(), '.'); };
  std::stable_sort(named.begin(), named.end(), [&](const auto& a, const auto& b) {
    return dots(a.first) != dots(b.first) ? dots(a.first) < dots(b.first) : a.first < b.first;
  });
  // Added last, so a settings module that a script or config file already named under the same
  // import root keeps that earlier source.
  for (auto& [module, f] : named) add(std::move(module), std::string(root), f);
  // What the tooling names at the workspace root describes the repository (a library's test
  // runner, the project's pytest settings); a manage.py further down may be an example beside it.
  std::stable_partition(out.begin(), out.end(), [](const SettingsCandidate& c) {
    // The partition is stable, so each group keeps its order. With `example/manage.py` and
    // `pytest.ini` found in that order, `pytest.ini` moves ahead because its path has no slash.
    return isNamedByTooling(c) && c.foundIn.find('/') == std::string::npos;
  });
  return out;
}

}  // namespace ormsight::django
