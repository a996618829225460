#include "features/call_sites/model_index.h"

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
  for (const ModelCandidate& c : state.index.modelCandidates) {
    labels_.insert(c.label);
    // Abstract models have no managers and no rows: nothing typed through them is certain.
    if (!c.isAbstract) byOrigin_.emplace(key(c.module, c.objectName), c.label);
  }
  for (size_t i = 0; i < state.index.modules.size(); ++i) {
    modules_.insert(state.index.modules[i].moduleName);
    modulesByPath_.emplace(state.index.modules[i].filePath, i);
  }
  for (const FieldEntry& f : state.index.fields) {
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
}

const std::string* ModelIndex::modelAt(std::string_view module, std::string_view name) const {
  auto it = byOrigin_.find(key(module, name));
  return it == byOrigin_.end() ? nullptr : &it->second;
}

const RelationAccessor* ModelIndex::relation(std::string_view model, std::string_view accessor) const {
  auto it = relations_.find(key(model, accessor));
  return it == relations_.end() ? nullptr : &it->second;
}

const ModuleFacts* ModelIndex::moduleAt(const engine::NativeState& state, std::string_view filePath) const {
  auto it = modulesByPath_.find(filePath);
  if (it == modulesByPath_.end() || it->second >= state.index.modules.size()) return nullptr;
  return &state.index.modules[it->second];
}

const ModelIndex& modelIndexOf(const engine::NativeState& state) {
  return *state.derived.get<ModelIndex>([&] { return std::make_shared<ModelIndex>(state); });
}

}  // namespace ormsight::call_sites
