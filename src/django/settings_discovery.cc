#include "django/settings_discovery.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "discovery/module_name.h"
#include "django/parsed_module.h"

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

std::string under(std::string_view root, std::string_view dir) {
  return dir.empty() ? std::string(root) : joinRootPath(root, dir);
}

size_t depth(std::string_view path) { return static_cast<size_t>(std::count(path.begin(), path.end(), '/')); }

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

// The settings module a statement sets, searched through nested blocks (if __name__ ==
// "__main__", def main(), try) since manage.py sets it inside them.
void collect(Span<const Stmt*> body, std::vector<std::string>& found) {
  for (const Stmt* s : body) {
    switch (s->kind) {
      case StmtKind::FunctionDef:
        collect(static_cast<const FunctionDefStmt*>(s)->body, found);
        break;
      case StmtKind::If:
        collect(static_cast<const IfStmt*>(s)->body, found);
        collect(static_cast<const IfStmt*>(s)->orelse, found);
        break;
      case StmtKind::Assign: {
        auto* a = static_cast<const AssignStmt*>(s);
        std::string_view key, value;
        for (const Expr* t : a->targets) {
          if (t->kind != ExprKind::Subscript) continue;
          auto* sub = static_cast<const SubscriptExpr*>(t);
          if (isEnviron(sub->value) && isStringConstant(sub->slice, &key) && key == kVariable &&
              isStringConstant(a->value, &value)) {
            found.emplace_back(value);
          }
        }
        break;
      }
      case StmtKind::Other: {
        auto* o = static_cast<const OtherStmt*>(s);
        if (o->other == OtherStmtKind::Expr) {
          const Expr* v = static_cast<const ExprStmt*>(o)->value;
          if (v->kind != ExprKind::Call) break;
          auto* call = static_cast<const CallExpr*>(v);
          if (call->func->kind != ExprKind::Attribute || call->args.size != 2) break;
          auto* f = static_cast<const AttributeExpr*>(call->func);
          std::string_view key, value;
          if (f->attr == "setdefault" && isEnviron(f->value) && isStringConstant(call->args[0], &key) &&
              key == kVariable && isStringConstant(call->args[1], &value)) {
            found.emplace_back(value);
          }
        } else {
          collect(o->body, found);
        }
        break;
      }
      default:
        break;
    }
  }
}

// DJANGO_SETTINGS_MODULE = value in an ini or toml file, in any section that pytest reads
// ([pytest], [tool:pytest], [tool.pytest.ini_options]); quotes are optional.
std::string fromConfigFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string line, section;
  while (std::getline(in, line)) {
    std::string_view l(line);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t' || l.back() == '\r')) l.remove_suffix(1);
    if (l.size() > 1 && l.front() == '[') {
      section = std::string(l.substr(1, l.size() - 2));
      continue;
    }
    if (section != "pytest" && section != "tool:pytest" && section != "tool.pytest.ini_options") continue;
    if (l.substr(0, kVariable.size()) != kVariable) continue;
    l.remove_prefix(kVariable.size());
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (l.empty() || (l.front() != '=' && l.front() != ':')) continue;
    l.remove_prefix(1);
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.empty() && (l.front() == '"' || l.front() == '\'')) {
      char q = l.front();
      l.remove_prefix(1);
      size_t close = l.find(q);
      if (close == std::string_view::npos) continue;
      l = l.substr(0, close);
    }
    return std::string(l);
  }
  return {};
}

}  // namespace

std::vector<SettingsCandidate> findSettingsModules(std::string_view root, const std::vector<std::string>& pythonFiles) {
  std::vector<SettingsCandidate> out;
  auto add = [&](std::string module, std::string importRoot, std::string foundIn) {
    for (const SettingsCandidate& c : out) {
      if (c.moduleName == module && c.importRoot == importRoot) return;
    }
    out.push_back({std::move(module), std::move(importRoot), std::move(foundIn)});
  };

  std::vector<std::string> scripts[2];  // manage.py; wsgi.py and asgi.py
  for (const std::string& f : pythonFiles) {
    std::string_view name = baseName(f);
    if (name == "manage.py") scripts[0].push_back(f);
    if (name == "wsgi.py" || name == "asgi.py") scripts[1].push_back(f);
  }
  for (auto& list : scripts) {
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
      return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
    });
    for (const std::string& f : list) {
      auto parsed = loadParsedModule(joinRootPath(root, f));
      if (!parsed) continue;
      std::vector<std::string> found;
      collect(parsed->module().body, found);
      // manage.py runs from its own directory, which Python puts first on sys.path. A
      // wsgi.py sits inside the project package, so its importer is one level up; the root
      // serves when that cannot be told.
      std::string dir(dirName(f));
      std::string importRoot = &list == &scripts[0] ? under(root, dir) : under(root, dirName(dir));
      for (std::string& m : found) add(std::move(m), importRoot, f);
    }
  }
  for (const char* config : {"pytest.ini", "setup.cfg", "pyproject.toml"}) {
    std::string module = fromConfigFile(joinRootPath(root, config));
    if (!module.empty()) add(std::move(module), std::string(root), config);
  }
  // Modules named settings, shallowest module first: x/settings/__init__.py is x.settings.
  std::vector<std::pair<std::string, std::string>> named;  // module name, file
  for (const std::string& f : pythonFiles) {
    bool settingsPackage = baseName(f) == "__init__.py" && baseName(dirName(f)) == "settings";
    if (baseName(f) == "settings.py" || settingsPackage) named.emplace_back(moduleNameFor(root, joinRootPath(root, f)), f);
  }
  auto dots = [](const std::string& m) { return std::count(m.begin(), m.end(), '.'); };
  std::stable_sort(named.begin(), named.end(), [&](const auto& a, const auto& b) {
    return dots(a.first) != dots(b.first) ? dots(a.first) < dots(b.first) : a.first < b.first;
  });
  for (auto& [module, f] : named) add(std::move(module), std::string(root), f);
  return out;
}

}  // namespace ormsight::django
