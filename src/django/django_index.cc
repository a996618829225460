#include "django/django_index.h"

#include <exception>

#include "discovery/module_name.h"
#include "django/django_fields.h"
#include "python/parser.h"
#include "static_index/file_reader.h"
#include "static_index/visitor/module_visitor.h"
#include "support/task_pool.h"
#include "support/unicode_text.h"

namespace ormsight::django {

namespace {

constexpr int kMaxDepth = 32;

struct Parsed {
  ModuleFacts facts;
  ModuleClassFacts classes;
};

std::optional<Parsed> parseOne(std::string_view root, const std::string& path, std::string moduleName) {
  try {
    // One buffer per pool thread, as the declared build reads: the facts copy what they keep.
    thread_local SourceBuffer buffer;
    struct Release {
      ~Release() { buffer.release(); }
    } release;
    std::optional<std::string_view> source = readSourceFileInto(path, buffer);
    if (!source || !isValidUtf8(*source)) return std::nullopt;
    python::ParseResult tree = python::parse(*source);
    if (!tree.ok()) return std::nullopt;
    Parsed p;
    p.facts.moduleName = std::move(moduleName);
    p.facts.filePath = toUtf8Lossy(path);
    p.facts.isPackageInit = isPackageInitFile(path);
    LinePositions positions(*source);
    visitModule(*tree.module, positions, p.facts);
    p.classes = readClassFacts(*tree.module, *source, positions);
    (void)root;
    return p;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string_view> split(std::string_view dotted) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= dotted.size()) {
    size_t dot = dotted.find('.', start);
    if (dot == std::string_view::npos) dot = dotted.size();
    out.push_back(dotted.substr(start, dot - start));
    start = dot + 1;
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Django's ORM internals are known by name (django_fields.h); loading them would only slow
// every init down and tie answers to one Django version's module layout.
bool neverLoaded(std::string_view name) {
  return name == "django" || name == "django.db" || startsWith(name, "django.db.") || name == "django.conf" ||
         startsWith(name, "django.conf.") || name == "django.contrib.contenttypes.fields";
}

// A name of Django's ORM package, which is never loaded, that Django's own knowledge answers:
// a field class, Model, Manager or QuerySet. What else `from django.db.models import *` brings
// cannot be told without reading it.
bool knownOrmName(std::string_view qualified) {
  return builtinField(qualified) || isDjangoModelClass(qualified) || isDjangoManagerClass(qualified) ||
         isDjangoQuerySetClass(qualified);
}

// Django modules that re-export all of django.db.models with a star import, for when they
// cannot be loaded themselves (no Django among the library roots).
bool reexportsModels(std::string_view module) { return module == "django.contrib.gis.db.models"; }

}  // namespace

WorkspaceParse parseWorkspace(std::string_view root, const std::vector<std::string>& files, size_t maxThreads,
                              const std::function<void()>& alongside) {
  WorkspaceParse out;
  std::vector<std::optional<Parsed>> parsed(files.size());
  const size_t first = alongside ? 1 : 0;
  std::exception_ptr alongsideError;
  try {
    TaskPool::instance().parallelFor(
        files.size() + first,
        [&](size_t i) {
          if (i < first) {
            try {
              alongside();
            } catch (...) {
              alongsideError = std::current_exception();
            }
            return;
          }
          const std::string& path = files[i - first];
          parsed[i - first] = parseOne(root, path, moduleNameFor(root, path));
        },
        maxThreads);
  } catch (const std::exception&) {
    if (alongsideError) std::rethrow_exception(alongsideError);
    return out;
  }
  if (alongsideError) std::rethrow_exception(alongsideError);
  size_t modules = 0, candidates = 0, methods = 0;
  for (const auto& p : parsed) {
    if (!p) continue;
    ++modules;
    candidates += p->facts.modelCandidates.size();
    methods += p->facts.methods.size();
  }
  out.index.modules.reserve(modules);
  out.classFacts.reserve(modules);
  out.index.modelCandidates.reserve(candidates);
  out.index.methods.reserve(methods);
  for (auto& p : parsed) {
    if (!p) continue;
    out.index.modelCandidates.insert(out.index.modelCandidates.end(), p->facts.modelCandidates.begin(),
                                     p->facts.modelCandidates.end());
    out.index.methods.insert(out.index.methods.end(), p->facts.methods.begin(), p->facts.methods.end());
    out.index.modules.push_back(std::move(p->facts));
    out.classFacts.push_back(std::move(p->classes));
  }
  return out;
}

ClassTable::ClassTable(WorkspaceParse& parse, std::string_view root, const std::vector<std::string>& importRoots,
                       const std::vector<std::string>& libraryRoots)
    : libraries_(libraryRoots) {
  // The workspace root is one of the import roots, and a module's name relative to it is the
  // name the parse gave it: only the other roots add names.
  std::vector<std::pair<std::string_view, std::string>> otherRoots;  // root, root + "/"
  for (const std::string& importRoot : importRoots) {
    if (importRoot == root) continue;
    std::string prefix = importRoot;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    otherRoots.emplace_back(importRoot, std::move(prefix));
  }
  modules_.reserve(parse.index.modules.size());
  byName_.reserve(parse.index.modules.size() * (1 + otherRoots.size()));
  for (size_t i = 0; i < parse.index.modules.size(); ++i) {
    const ModuleFacts& f = parse.index.modules[i];
    auto m = std::make_unique<LoadedModule>();
    m->name = f.moduleName;
    m->filePath = f.filePath;
    m->isPackage = f.isPackageInit;
    m->facts = &f;
    m->classes = std::move(parse.classFacts[i]);
    modules_.push_back(std::move(m));
    uint32_t index = static_cast<uint32_t>(modules_.size() - 1);
    addName(f.moduleName, index);
    for (const auto& [importRoot, prefix] : otherRoots) {
      if (f.filePath.size() > prefix.size() && startsWith(f.filePath, prefix)) {
        addName(moduleNameFor(importRoot, f.filePath), index);
      }
    }
  }
}

void ClassTable::addName(const std::string& name, uint32_t index) {
  if (!name.empty()) byName_.try_emplace(name, static_cast<int32_t>(index));
}

int32_t ClassTable::moduleNamed(std::string_view name) {
  if (auto it = byName_.find(name); it != byName_.end()) return it->second;
  std::string key(name);
  int32_t index = -1;
  if (!neverLoaded(name)) {
    std::optional<FoundModule> found = libraries_.find(name);
    if (found && !found->filePath.empty()) {
      std::optional<Parsed> p = parseOne("", found->filePath, key);
      if (p) {
        libraryFacts_.push_back(std::make_unique<ModuleFacts>(std::move(p->facts)));
        auto m = std::make_unique<LoadedModule>();
        m->name = key;
        m->filePath = found->filePath;
        m->isPackage = found->isPackage;
        m->isLibrary = true;
        m->facts = libraryFacts_.back().get();
        m->classes = std::move(p->classes);
        modules_.push_back(std::move(m));
        index = static_cast<int32_t>(modules_.size() - 1);
      }
    }
  }
  byName_[key] = index;
  return index;
}

const ClassTarget& ClassTable::resolve(uint32_t module, std::string_view dotted) {
  if (auto it = resolved_.find(ResolveProbe{module, dotted}); it != resolved_.end()) return it->second;
  ClassTarget t = resolveIn(module, dotted, 0);
  return resolved_.emplace(ResolveKey{module, std::string(dotted)}, std::move(t)).first->second;
}

std::optional<ModuleClassFacts> ClassTable::readLibraryModule(std::string_view name, std::string* filePath) const {
  std::optional<FoundModule> found = libraries_.find(name);
  if (!found || found->filePath.empty()) return std::nullopt;
  std::optional<Parsed> p = parseOne("", found->filePath, std::string(name));
  if (!p) return std::nullopt;
  if (filePath) *filePath = found->filePath;
  return std::move(p->classes);
}

std::string ClassTable::qualifiedName(const ClassTarget& t) const {
  if (!t.found()) return t.qualified;
  return modules_[t.module]->name + "." + modules_[t.module]->classes.classes[t.cls].name;
}

ClassTarget ClassTable::resolveIn(uint32_t module, std::string_view dotted, int depth) {
  // Built only when it is the answer: this runs for every name of every module.
  auto unresolved = [&] { return ClassTarget{-1, -1, std::string(dotted)}; };
  if (dotted.empty() || depth > kMaxDepth) return unresolved();
  const size_t firstDot = dotted.find('.');
  const bool single = firstDot == std::string_view::npos;
  const std::string_view head = dotted.substr(0, firstDot);
  const std::string_view rest = single ? std::string_view() : dotted.substr(firstDot + 1);
  auto withRest = [&](std::string base) {
    if (rest.empty()) return base;
    base += '.';
    base += rest;
    return base;
  };

  // Copies: resolving may load modules, which grows modules_.
  const LoadedModule& m = *modules_[module];
  // The last top-level binding of a name wins, as when the module runs; classes and
  // assignments are searched from the end.
  const auto& classes = m.classes.classes;
  for (size_t i = classes.size(); i-- > 0;) {
    if (classes[i].nested || classes[i].name != head) continue;
    if (single) return ClassTarget{static_cast<int32_t>(module), static_cast<int32_t>(i), ""};
    return unresolved();  // an attribute of a class: not a class the passes follow
  }
  const auto& assigns = m.classes.moduleAssigns;
  for (size_t i = assigns.size(); i-- > 0;) {
    if (assigns[i].name != head) continue;
    bool valueKept = assigns[i].value.kind == ArgFacts::Kind::Call || assigns[i].value.kind == ArgFacts::Kind::String;
    if (valueKept && single) {
      ClassTarget bound = unresolved();
      bound.assign = &assigns[i];
      bound.assignModule = static_cast<int32_t>(module);
      return bound;
    }
    if (assigns[i].value.kind != ArgFacts::Kind::Name) return unresolved();
    std::string target = withRest(assigns[i].value.text);
    return resolveIn(module, target, depth + 1);
  }
  const ModuleFacts* facts = m.facts;
  for (size_t i = facts->importBindings.size(); i-- > 0;) {
    const ImportBinding& b = facts->importBindings[i];
    if (b.isStar || b.alias != head) continue;
    std::string target;
    size_t dot = b.module.find('.');
    bool plainImport = b.symbol && dot != std::string::npos && *b.symbol == b.module.substr(dot + 1);
    if (!b.symbol) {
      target = b.module;  // import a (as x)
    } else if (plainImport) {
      target = b.alias == b.module.substr(0, dot) ? b.module.substr(0, dot) : b.module;  // import a.b (as x)
    } else {
      target = b.module + "." + *b.symbol;  // from a import b (as x)
    }
    return resolveQualified(withRest(target), depth + 1);
  }
  for (size_t i = facts->importBindings.size(); i-- > 0;) {
    const ImportBinding& b = facts->importBindings[i];
    if (!b.isStar) continue;
    int32_t starred = moduleNamed(b.module);
    if (starred < 0 && neverLoaded(b.module)) {
      // `from django.db.models import *` (django.contrib.gis.db.models does it): the names
      // Django's own knowledge answers.
      std::string candidate = b.module + "." + std::string(dotted);
      if (knownOrmName(candidate)) return ClassTarget{-1, -1, std::move(candidate)};
      continue;
    }
    if (starred < 0 || starred == static_cast<int32_t>(module)) continue;
    ClassTarget t = resolveIn(static_cast<uint32_t>(starred), dotted, depth + 1);
    if (t.found() || t.assign || t.qualified != dotted) return t;
  }
  return unresolved();
}

ClassTarget ClassTable::resolveQualified(std::string_view qualified, int depth) {
  // What a qualified name resolves to does not depend on the module that imports it: every
  // module's `from django.db import models` reaches the same `models.CharField`. The depth is
  // part of the key, so an answer cut short by the depth limit is never served to a caller
  // with more room.
  const ResolveProbe probe{static_cast<uint32_t>(depth), qualified};
  if (auto it = qualifiedResolved_.find(probe); it != qualifiedResolved_.end()) return it->second;
  ClassTarget t = resolveQualifiedUncached(qualified, depth);
  qualifiedResolved_.emplace(ResolveKey{probe.module, std::string(qualified)}, t);
  return t;
}

ClassTarget ClassTable::resolveQualifiedUncached(std::string_view qualified, int depth) {
  // The first i segments and the segments from i on are slices of the name itself: no
  // segment is copied.
  std::vector<std::string_view> parts = split(qualified);
  auto head = [&](size_t i) {
    return qualified.substr(0, static_cast<size_t>(parts[i - 1].data() + parts[i - 1].size() - qualified.data()));
  };
  auto tail = [&](size_t i) { return qualified.substr(static_cast<size_t>(parts[i].data() - qualified.data())); };
  for (size_t i = parts.size(); i > 0; --i) {
    std::string_view name = head(i);
    if (neverLoaded(name)) break;
    int32_t module = moduleNamed(name);
    if (module < 0 && i + 1 == parts.size() && reexportsModels(name)) {
      std::string candidate = "django.db.models." + std::string(tail(i));
      if (knownOrmName(candidate)) return ClassTarget{-1, -1, std::move(candidate)};
    }
    if (module < 0) continue;
    if (i == parts.size()) return ClassTarget{-1, -1, std::string(qualified)};  // a module, not a class
    ClassTarget t = resolveIn(static_cast<uint32_t>(module), tail(i), depth + 1);
    if (t.found()) return t;
    // A name the module does not bind: perhaps a submodule further down.
    if (i + 1 < parts.size() && moduleNamed(head(i + 1)) >= 0) continue;
    if (t.assign) return t;
    return ClassTarget{-1, -1, t.qualified == tail(i) ? std::string(qualified) : t.qualified};
  }
  return ClassTarget{-1, -1, std::string(qualified)};
}

}  // namespace ormsight::django
