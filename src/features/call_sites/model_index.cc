#include "features/call_sites/model_index.h"

#include "django/model_registry.h"
#include "django/module_finder.h"
#include "engine/django_state.h"

#include <memory>
#include <optional>

namespace ormsight::call_sites {
namespace {

std::string key(std::string_view a, std::string_view b) {
  std::string k;
  k.reserve(a.size() + b.size() + 1);
  k.append(a).push_back('\n');
  k.append(b);
  return k;
}

// Whether a relation's accessor gives one instance or a related manager; kinds the pass does
// not know (custom relation fields) give neither, so nothing typed through them is reported.
std::optional<bool> isToMany(std::string_view kind) {
  if (kind == "ForeignKey" || kind == "OneToOneField" || kind == "reverse_OneToOneField") return false;
  if (kind == "ManyToManyField" || kind == "reverse_ForeignKey" || kind == "reverse_ManyToManyField") return true;
  return std::nullopt;
}

}  // namespace

ModelIndex::ModelIndex(const engine::NativeState& state) {
  // Module names as the project imports them; `renamed` maps a workspace module's name from
  // the root to that name where the two differ.
  Map<std::string>& renamed = imported_;
  moduleNames_.reserve(state.index.modules.size());
  for (size_t i = 0; i < state.index.modules.size(); ++i) {
    const ModuleFacts& f = state.index.modules[i];
    std::string name = state.isDjango() ? django::moduleNameUnderRoots(state.django->importRoots, f.filePath) : "";
    if (name.empty()) name = f.moduleName;
    if (name != f.moduleName) {
      renamed.emplace(f.moduleName, name);
      stateNames_.emplace(name, f.moduleName);
    }
    modules_.insert(name);
    modulesByPath_.emplace(f.filePath, i);
    moduleNames_.push_back(std::move(name));
  }
  auto imported = [&](std::string_view module) -> std::string_view {
    auto it = renamed.find(module);
    return it == renamed.end() ? module : std::string_view(it->second);
  };
  // A dotted class path `module.Class`, its module part renamed.
  auto importedClass = [&](std::string_view cls) -> std::string {
    size_t dot = cls.rfind('.');
    if (dot == std::string_view::npos) return std::string(cls);
    return std::string(imported(cls.substr(0, dot))) + std::string(cls.substr(dot));
  };
  if (state.isDjango()) {
    // The registry is what Django would have: library models too, relations named by their
    // accessors, inherited fields. It comes first; the candidates below add nothing it knows.
    for (const django::DjangoModel& m : state.django->registry.models) {
      labels_.insert(m.label);
      byOrigin_.emplace(key(imported(m.module), m.objectName), m.label);
      for (const django::DjangoField& f : m.fields) {
        if (!f.isRelation || f.hidden || f.relatedModel.empty()) continue;
        bool toMany = f.cardinality == django::Cardinality::ManyToMany || f.cardinality == django::Cardinality::OneToMany;
        std::string_view accessor = f.isReverse ? f.accessorName : f.name;
        if (accessor.empty()) continue;
        relations_.emplace(key(m.label, accessor), RelationAccessor{std::string(f.relatedModel), toMany});
      }
      // Which project classes serve this model's managers; Django's own serve every model.
      auto note = [&](std::string_view cls, bool isQueryset) {
        if (cls.empty() || cls.starts_with("django.")) return;
        auto [it, fresh] = managedClasses_.emplace(importedClass(cls), ManagedClass{m.label, isQueryset, false});
        if (!fresh && (it->second.model != m.label || it->second.isQueryset != isQueryset)) it->second.ambiguous = true;
      };
      for (const django::DjangoManager& manager : m.managers) {
        note(manager.managerClass, false);
        note(manager.querySetClass, true);
        for (const django::DjangoMethod& method : manager.methods) {
          note(method.declaredIn, method.declaredIn == manager.querySetClass);
        }
      }
    }
  }
  for (const ModelCandidate& c : state.index.modelCandidates) {
    labels_.insert(c.label);
    // Abstract models have no managers and no rows: nothing typed through them is certain.
    if (!c.isAbstract) byOrigin_.emplace(key(imported(c.module), c.objectName), c.label);
  }
  for (const FieldEntry& f : state.index.fields) {
    if (state.isDjango()) break;  // the registry's relations above
    if (!f.leadsToModel() || f.source == RecordSource::RelatedQueryAlias) continue;
    std::optional<bool> toMany = isToMany(f.fieldKind);
    if (!toMany) continue;
    // A reverse entry is named by its accessor (related_name or <model>_set); the django
    // analysis keeps the query name as the entry's name and the accessor in relatedName.
    std::string_view accessor = f.name;
    if (f.relationDirection == RelationDirection::Reverse && f.relatedName && !f.relatedName->empty()) {
      accessor = *f.relatedName;
    }
    relations_.emplace(key(f.modelLabel, accessor), RelationAccessor{*f.relatedModelLabel, *toMany});
  }
  if (state.isDjango() && labels_.contains(state.django->authUserModel)) userModel_ = state.django->authUserModel;
}

const std::string* ModelIndex::modelAt(std::string_view module, std::string_view name) const {
  auto it = byOrigin_.find(key(module, name));
  return it == byOrigin_.end() ? nullptr : &it->second;
}

const RelationAccessor* ModelIndex::relation(std::string_view model, std::string_view accessor) const {
  auto it = relations_.find(key(model, accessor));
  return it == relations_.end() ? nullptr : &it->second;
}

const ManagedClass* ModelIndex::managedClass(std::string_view qualifiedName) const {
  auto it = managedClasses_.find(qualifiedName);
  return it == managedClasses_.end() || it->second.ambiguous ? nullptr : &it->second;
}

const ModuleFacts* ModelIndex::moduleAt(const engine::NativeState& state, std::string_view filePath) const {
  auto it = modulesByPath_.find(filePath);
  if (it == modulesByPath_.end() || it->second >= state.index.modules.size()) return nullptr;
  return &state.index.modules[it->second];
}

const std::string* ModelIndex::moduleNameAt(std::string_view filePath) const {
  auto it = modulesByPath_.find(filePath);
  return it == modulesByPath_.end() ? nullptr : &moduleNames_[it->second];
}

std::string_view ModelIndex::stateNameOf(std::string_view importedName) const {
  auto it = stateNames_.find(importedName);
  return it == stateNames_.end() ? importedName : std::string_view(it->second);
}

std::string_view ModelIndex::importedNameOf(std::string_view stateName) const {
  auto it = imported_.find(stateName);
  return it == imported_.end() ? stateName : std::string_view(it->second);
}

const ModelIndex& modelIndexOf(const engine::NativeState& state) {
  return *state.derived.get<ModelIndex>([&] { return std::make_shared<ModelIndex>(state); });
}

}  // namespace ormsight::call_sites
