#include "features/call_sites/manager_table.h"

#include <map>

#include "django/model_registry.h"
#include "engine/django_state.h"
#include "python/parser.h"
#include "python/syntax_tree.h"
#include "static_index/file_reader.h"
#include "support/unicode_text.h"

namespace ormsight::call_sites {

using namespace python;

namespace {

std::string key(std::string_view model, std::string_view name) {
  std::string k(model);
  k.push_back('\n');
  k.append(name);
  return k;
}

// A manager made in a class body: SomethingManager(...), QS.as_manager(),
// Manager.from_queryset(QS)(). Classes are known by name only here, so a manager class whose
// name does not end in "Manager" is missed rather than guessed.
bool makesManager(const Expr* value) {
  if (value->kind != ExprKind::Call) return false;
  const Expr* func = static_cast<const CallExpr*>(value)->func;
  std::string_view name;
  if (func->kind == ExprKind::Name) name = static_cast<const NameExpr*>(func)->id;
  else if (func->kind == ExprKind::Attribute) name = static_cast<const AttributeExpr*>(func)->attr;
  if (name.ends_with("Manager") || name == "as_manager") return true;
  if (func->kind == ExprKind::Call) {
    const Expr* inner = static_cast<const CallExpr*>(func)->func;
    return inner->kind == ExprKind::Attribute && static_cast<const AttributeExpr*>(inner)->attr == "from_queryset";
  }
  return false;
}

}  // namespace

bool ManagerTable::declares(std::string_view model, std::string_view name) const {
  return entries_.contains(key(model, name));
}

void ManagerTable::add(std::string_view model, std::string_view name) { entries_.insert(key(model, name)); }

std::optional<ManagerSources> managerSourcesToRead(const engine::NativeState& state) {
  // A django state knows its managers (inherited ones too): nothing to read.
  if (state.isDjango() || state.derived.holds<ManagerTable>()) return std::nullopt;
  std::map<std::string, size_t> byPath;
  ManagerSources out;
  for (const ModelCandidate& c : state.index.modelCandidates) {
    if (c.isAbstract || c.filePath.empty()) continue;
    auto [it, fresh] = byPath.emplace(c.filePath, out.files.size());
    if (fresh) out.files.push_back(ManagerSources::File{c.filePath, {}});
    out.files[it->second].models.emplace_back(c.objectName, c.label);
  }
  return out;
}

std::shared_ptr<ManagerTable> buildManagerTable(const ManagerSources& sources) {
  auto table = std::make_shared<ManagerTable>();
  for (const ManagerSources::File& file : sources.files) {
    std::optional<std::string> text = readSourceFile(file.path);
    if (!text || !isValidUtf8(*text)) continue;
    ParseResult parsed = parse(*text);
    if (!parsed.ok()) continue;
    for (const Stmt* s : parsed.module->body) {
      if (s->kind != StmtKind::ClassDef) continue;
      auto* c = static_cast<const ClassDefStmt*>(s);
      const std::string* label = nullptr;
      for (const auto& [objectName, modelLabel] : file.models) {
        if (objectName == c->name) label = &modelLabel;
      }
      if (!label) continue;
      for (const Stmt* b : c->body) {
        if (b->kind != StmtKind::Assign) continue;
        auto* a = static_cast<const AssignStmt*>(b);
        if (a->targets.size != 1 || a->targets[0]->kind != ExprKind::Name || !makesManager(a->value)) continue;
        table->add(*label, static_cast<const NameExpr*>(a->targets[0])->id);
      }
    }
  }
  return table;
}

std::shared_ptr<const ManagerTable> managerTableOf(const engine::NativeState& state,
                                                   std::shared_ptr<ManagerTable> built, uint64_t builtFor) {
  if (state.isDjango()) {
    return state.derived.get<ManagerTable>([&] {
      auto table = std::make_shared<ManagerTable>();
      for (const django::DjangoModel& m : state.django->registry.models) {
        for (const django::DjangoManager& manager : m.managers) table->add(m.label, manager.name);
      }
      return table;
    });
  }
  if (builtFor != state.generation) built.reset();
  if (!built && !state.derived.holds<ManagerTable>()) return nullptr;
  return state.derived.get<ManagerTable>([&] { return built; });
}

}  // namespace ormsight::call_sites
