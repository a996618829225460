#include "features/surface/surface_writer.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/lifecycle.h"
#include "features/orm_members.h"
#include "static_index/model_graph.h"
#include "support/json_writer.h"

namespace ormsight::surface {

namespace {

// A member surface: name -> the last member record of that name that has a return kind.
using Surface = OrderedMap<const OrmMember*>;

Surface surfaceOf(const std::vector<OrmMember>& members) {
  Surface out;
  for (const OrmMember& m : members) {
    if (m.returnKind) out[m.name] = &m;
  }
  return out;
}

bool hasSurface(const std::vector<OrmMember>& members) {
  return std::any_of(members.begin(), members.end(), [](const OrmMember& m) { return m.returnKind.has_value(); });
}

void writeTuple(JsonWriter& w, const OrmMember& m) {
  w.beginArray();
  w.string(*m.returnKind);
  w.string(m.returnModelLabel ? *m.returnModelLabel : m.modelLabel);
  w.string(m.memberKind);
  w.optionalString(m.fieldKind ? &*m.fieldKind : nullptr);
  w.endArray();
}

// The five member lists of one model, keyed by receiver kind (in byte order).
struct ModelLists {
  std::vector<OrmMember> instance, manager, modelClass, queryset, relatedManager;
};

}  // namespace

std::string writeSurfaceIndex(const StaticIndex& resolved) {
  // Field entries grouped by model, in list order (copied: a model's forward and reverse
  // entries are not adjacent in the resolved list).
  std::unordered_map<std::string_view, std::vector<FieldEntry>> fieldsOf;
  for (const FieldEntry& e : resolved.fields) fieldsOf[e.modelLabel].push_back(e);
  const MethodsByModel methodsOf(resolved.methods);

  // Label -> lists of the last concrete model with that label.
  OrderedMap<ModelLists> models;
  for (const ModelCandidate& m : resolved.modelCandidates) {
    if (m.isAbstract) continue;
    ModelLists lists;
    const std::vector<const ModelMethod*> methods = methodsOf.of(resolved.methods, m.label);
    auto fields = fieldsOf.find(m.label);
    const std::span<const FieldEntry> entries =
        fields == fieldsOf.end() ? std::span<const FieldEntry>() : std::span<const FieldEntry>(fields->second);
    lists.instance = instanceMembers(m.label, entries, methods);
    lists.modelClass = modelClassMembers(m, methods);
    lists.manager = managerMembers(m.label, kReceiverManager);
    lists.queryset = querysetMembers(m.label);
    lists.relatedManager = managerMembers(m.label, kReceiverRelatedManager);
    if (hasSurface(lists.instance) || hasSurface(lists.modelClass) || hasSurface(lists.manager) ||
        hasSurface(lists.queryset) || hasSurface(lists.relatedManager)) {
      models[m.label] = std::move(lists);
    }
  }

  JsonWriter w;
  w.beginObject();
  for (const auto& [label, lists] : models) {
    w.key(label);
    w.beginObject();
    const std::pair<std::string_view, const std::vector<OrmMember>*> kinds[] = {
        {kReceiverInstance, &lists.instance},
        {kReceiverManager, &lists.manager},
        {kReceiverModelClass, &lists.modelClass},
        {kReceiverQueryset, &lists.queryset},
        {kReceiverRelatedManager, &lists.relatedManager},
    };
    for (const auto& [kind, members] : kinds) {
      const Surface surface = surfaceOf(*members);
      if (surface.empty()) continue;
      w.key(kind);
      w.beginObject();
      for (const auto& [name, member] : surface) {
        w.key(name);
        writeTuple(w, *member);
      }
      w.endObject();
    }
    w.endObject();
  }
  w.endObject();
  return w.take();
}

std::string buildSurfaceIndexJson(std::string_view root) {
  engine::RebuiltState rebuilt = engine::rebuildFromSources(root);
  return writeSurfaceIndex(rebuilt.state->index);
}

}  // namespace ormsight::surface
