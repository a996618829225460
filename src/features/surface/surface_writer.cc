#include "features/surface/surface_writer.h"

#include <algorithm>
#include <span>
#include <unordered_map>
#include <vector>

#include "engine/lifecycle.h"
#include "features/surface/django_surface.h"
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

// Writes one member surface under `kind`; `label` stands in for `placeholder` in position 1.
void writeSurface(JsonWriter& w, std::string_view kind, const Surface& surface, std::string_view label,
                  std::string_view placeholder) {
  if (surface.empty()) return;
  w.key(kind);
  w.beginObject();
  for (const auto& [name, m] : surface) {
    w.key(name);
    w.beginArray();
    w.string(*m->returnKind);
    const std::string& target = m->returnModelLabel ? *m->returnModelLabel : m->modelLabel;
    if (!m->returnModelLabel && (m->memberKind == "relation" || m->memberKind == "reverse_relation")) {
      // A relation whose model is not known. Its own model in this position would be read
      // back as the target (`user = OneToOneField(settings.AUTH_USER_MODEL)` restored as a
      // relation to the model itself, resolving user__name to its own name field).
      w.null();
    } else {
      w.string(target == placeholder ? label : std::string_view(target));
    }
    w.string(m->memberKind);
    w.optionalString(m->fieldKind ? &*m->fieldKind : nullptr);
    w.endArray();
  }
  w.endObject();
}

// The manager, QuerySet and related-manager lists come from the built-in catalogue alone and
// depend on the model only through its label, so they are built once for a placeholder
// label and written with each model's label in its place.
struct CatalogueSurfaces {
  static constexpr std::string_view kPlaceholder = "\x01";
  std::vector<OrmMember> manager = managerMembers(kPlaceholder, kReceiverManager);
  std::vector<OrmMember> queryset = querysetMembers(kPlaceholder);
  std::vector<OrmMember> relatedManager = managerMembers(kPlaceholder, kReceiverRelatedManager);
  Surface managerSurface = surfaceOf(manager);
  Surface querysetSurface = surfaceOf(queryset);
  Surface relatedManagerSurface = surfaceOf(relatedManager);
};

}  // namespace

std::string writeSurfaceIndex(const StaticIndex& resolved) {
  // Every concrete model has a non-empty surface (its manager lists are never empty), so the
  // last concrete candidate of a label is the one written for it.
  OrderedMap<const ModelCandidate*> models;
  for (const ModelCandidate& m : resolved.modelCandidates) {
    if (!m.isAbstract) models[m.label] = &m;
  }

  // Field entries grouped by model, in list order (positions: a model's forward and reverse
  // entries are not adjacent in the resolved list).
  std::unordered_map<std::string_view, std::vector<uint32_t>> fieldsOf;
  for (size_t i = 0; i < resolved.fields.size(); ++i) fieldsOf[resolved.fields[i].modelLabel].push_back(static_cast<uint32_t>(i));
  const MethodsByModel methodsOf(resolved.methods);
  const CatalogueSurfaces catalogue;

  JsonWriter w;
  w.beginObject();
  std::vector<const FieldEntry*> entries;
  for (const auto& [label, m] : models) {
    entries.clear();
    if (auto it = fieldsOf.find(label); it != fieldsOf.end()) {
      for (uint32_t i : it->second) entries.push_back(&resolved.fields[i]);
    }
    const std::vector<const ModelMethod*> methods = methodsOf.of(resolved.methods, label);
    const std::vector<OrmMember> instance = instanceMembers(label, entries, methods);
    const std::vector<OrmMember> modelClass = modelClassMembers(*m, methods);
    const std::string_view ph = CatalogueSurfaces::kPlaceholder;
    w.key(label);
    w.beginObject();
    writeSurface(w, kReceiverInstance, surfaceOf(instance), label, ph);
    writeSurface(w, kReceiverManager, catalogue.managerSurface, label, ph);
    writeSurface(w, kReceiverModelClass, surfaceOf(modelClass), label, ph);
    writeSurface(w, kReceiverQueryset, catalogue.querysetSurface, label, ph);
    writeSurface(w, kReceiverRelatedManager, catalogue.relatedManagerSurface, label, ph);
    w.endObject();
  }
  w.endObject();
  return w.take();
}

std::string buildSurfaceIndexJson(std::string_view root, const engine::AnalysisOptions& options) {
  engine::RebuiltState rebuilt = engine::rebuildFromSources(root, nullptr, 0, engine::RebuildGraph::Skip, options);
  if (options.mode == engine::AnalysisMode::Django) return writeDjangoSurface(*rebuilt.state);
  return writeSurfaceIndex(rebuilt.state->index);
}

}  // namespace ormsight::surface
