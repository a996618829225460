#include "features/surface/django_surface.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "django/static_index_view.h"
#include "engine/django_state.h"
#include "support/json_reader.h"
#include "support/json_writer.h"

namespace ormsight::surface {

namespace {

// The first key; the declared surface's first key is a model label, never this.
constexpr std::string_view kHead = "{\"analysis\":\"django\"";
constexpr uint32_t kFormat = 1;

enum FieldFlag : uint32_t { kRelation = 1, kReverse = 2, kPrimaryKey = 4, kAutoCreated = 8, kHidden = 16 };

void writeField(JsonWriter& w, const django::DjangoField& f) {
  w.beginArray();
  for (std::string_view text : {f.name, f.attname, f.fieldClass, f.djangoClass, f.fieldClassQualified, f.internalType}) {
    w.string(text);
  }
  w.number(static_cast<uint64_t>(f.cardinality));
  w.number(uint64_t{(f.isRelation ? kRelation : 0u) | (f.isReverse ? kReverse : 0u) | (f.primaryKey ? kPrimaryKey : 0u) |
                    (f.autoCreated ? kAutoCreated : 0u) | (f.hidden ? kHidden : 0u)});
  for (std::string_view text : {f.relatedModel, f.accessorName, f.relatedName, f.relatedQueryName, f.declaredIn, f.filePath}) {
    w.string(text);
  }
  w.number(uint64_t{f.line});
  w.number(uint64_t{f.column});
  w.endArray();
}

void writeManager(JsonWriter& w, const django::DjangoManager& m) {
  w.beginArray();
  w.string(m.name);
  w.string(m.managerClass);
  w.string(m.querySetClass);
  w.boolean(m.isDefault);
  w.beginArray();
  for (const django::DjangoMethod& method : m.methods) {
    w.beginArray();
    for (const std::string* text : {&method.name, &method.kind, &method.signature, &method.docstring, &method.declaredIn,
                                    &method.filePath}) {
      w.string(*text);
    }
    w.number(uint64_t{method.line});
    w.number(uint64_t{method.column});
    w.endArray();
  }
  w.endArray();
  w.endArray();
}

void writeModel(JsonWriter& w, const django::DjangoModel& m) {
  w.beginArray();
  for (const std::string* text : {&m.label, &m.appLabel, &m.objectName, &m.module, &m.filePath}) w.string(*text);
  w.number(uint64_t{m.line});
  w.number(uint64_t{m.column});
  w.boolean(m.proxy);
  w.boolean(m.fromLibrary);
  w.boolean(m.autoCreated);
  w.string(m.concreteModel);
  w.stringArray(m.parents);
  w.string(m.pk);
  w.beginArray();
  for (const django::DjangoField& f : m.fields) writeField(w, f);
  w.endArray();
  w.beginArray();
  for (const django::DjangoManager& manager : m.managers) writeManager(w, manager);
  w.endArray();
  w.endArray();
}

std::string text(const JsonValue& v) { return std::string(v.asString()); }

}  // namespace

bool isDjangoSurface(std::string_view json) {
  size_t i = 0;
  while (i < json.size() && (json[i] == ' ' || json[i] == '\n' || json[i] == '\r' || json[i] == '\t')) ++i;
  return json.substr(i, kHead.size()) == kHead;
}

std::string writeDjangoSurface(const engine::NativeState& state) {
  JsonWriter w;
  w.beginObject();
  w.key("analysis");
  w.string("django");
  w.key("format");
  w.number(uint64_t{kFormat});
  w.key("methods");
  w.beginArray();
  for (const ModelMethod& m : state.index.methods) {
    w.beginArray();
    w.string(m.modelLabel);
    w.string(m.name);
    w.string(m.filePath);
    w.number(uint64_t{m.line});
    w.number(uint64_t{m.column});
    w.string(methodKindText(m.kind));
    w.optionalString(m.returnAnnotation);
    w.endArray();
  }
  w.endArray();
  w.key("models");
  w.beginArray();
  if (state.django) {
    for (const django::DjangoModel& m : state.django->registry.models) writeModel(w, m);
  }
  w.endArray();
  w.key("problems");
  w.stringArray(state.django ? state.django->problems : std::vector<std::string>{});
  w.key("registrations");
  w.beginArray();
  if (state.django) {
    for (const django::LookupRegistration& r : state.django->registrations) {
      w.beginArray();
      w.string(r.onClass);
      w.string(r.name);
      w.boolean(r.isTransform);
      w.string(r.output);
      w.endArray();
    }
  }
  w.endArray();
  w.endObject();
  return w.take();
}

Result<std::unique_ptr<engine::NativeState>> restoreDjangoSurface(std::string_view json) {
  auto doc = parseJson(json);
  if (!doc) return doc.failure();
  const JsonValue& root = *doc;
  if (root["analysis"].asString() != "django" || root["format"].asUint32() != kFormat) {
    return genericFailure("not a django analysis surface of format " + std::to_string(kFormat));
  }

  django::DjangoRegistry registry;
  for (const JsonValue& mv : root["models"].items()) {
    django::DjangoModel m;
    m.label = text(mv.at(0));
    m.appLabel = text(mv.at(1));
    m.objectName = text(mv.at(2));
    m.module = text(mv.at(3));
    m.filePath = text(mv.at(4));
    m.line = mv.at(5).asUint32();
    m.column = mv.at(6).asUint32();
    m.proxy = mv.at(7).asBool();
    m.fromLibrary = mv.at(8).asBool();
    m.autoCreated = mv.at(9).asBool();
    m.concreteModel = text(mv.at(10));
    for (const JsonValue& p : mv.at(11).items()) m.parents.push_back(text(p));
    m.pk = text(mv.at(12));
    for (const JsonValue& fv : mv.at(13).items()) {
      django::DjangoField f;
      f.name = registry.intern(fv.at(0).asString());
      f.attname = registry.intern(fv.at(1).asString());
      f.fieldClass = registry.intern(fv.at(2).asString());
      f.djangoClass = registry.intern(fv.at(3).asString());
      f.fieldClassQualified = registry.intern(fv.at(4).asString());
      f.internalType = registry.intern(fv.at(5).asString());
      const uint32_t cardinality = fv.at(6).asUint32();
      f.cardinality = cardinality <= static_cast<uint32_t>(django::Cardinality::OneToMany)
                          ? static_cast<django::Cardinality>(cardinality)
                          : django::Cardinality::None;
      const uint32_t flags = fv.at(7).asUint32();
      f.isRelation = flags & kRelation;
      f.isReverse = flags & kReverse;
      f.primaryKey = flags & kPrimaryKey;
      f.autoCreated = flags & kAutoCreated;
      f.hidden = flags & kHidden;
      f.relatedModel = registry.intern(fv.at(8).asString());
      f.accessorName = registry.intern(fv.at(9).asString());
      f.relatedName = registry.intern(fv.at(10).asString());
      f.relatedQueryName = registry.intern(fv.at(11).asString());
      f.declaredIn = registry.intern(fv.at(12).asString());
      f.filePath = registry.intern(fv.at(13).asString());
      f.line = fv.at(14).asUint32();
      f.column = fv.at(15).asUint32();
      m.fields.push_back(f);
    }
    for (const JsonValue& gv : mv.at(14).items()) {
      django::DjangoManager manager;
      manager.name = text(gv.at(0));
      manager.managerClass = text(gv.at(1));
      manager.querySetClass = text(gv.at(2));
      manager.isDefault = gv.at(3).asBool();
      for (const JsonValue& dv : gv.at(4).items()) {
        django::DjangoMethod method;
        method.name = text(dv.at(0));
        method.kind = text(dv.at(1));
        method.signature = text(dv.at(2));
        method.docstring = text(dv.at(3));
        method.declaredIn = text(dv.at(4));
        method.filePath = text(dv.at(5));
        method.line = dv.at(6).asUint32();
        method.column = dv.at(7).asUint32();
        manager.methods.push_back(std::move(method));
      }
      m.managers.push_back(std::move(manager));
    }
    registry.models.push_back(std::move(m));
  }
  // Lookups find models by binary search: a document edited by hand must not break that.
  std::sort(registry.models.begin(), registry.models.end(),
            [](const django::DjangoModel& a, const django::DjangoModel& b) { return a.label < b.label; });

  std::vector<django::LookupRegistration> registrations;
  for (const JsonValue& rv : root["registrations"].items()) {
    registrations.push_back({text(rv.at(0)), text(rv.at(1)), rv.at(2).asBool(), text(rv.at(3))});
  }
  std::vector<std::string> problems;
  for (const JsonValue& p : root["problems"].items()) problems.push_back(text(p));

  auto state = std::make_unique<engine::NativeState>();
  state->analysis.mode = engine::AnalysisMode::Django;
  state->index = django::staticIndexOf(registry);
  for (const JsonValue& mv : root["methods"].items()) {
    ModelMethod m;
    m.modelLabel = text(mv.at(0));
    m.name = text(mv.at(1));
    m.filePath = text(mv.at(2));
    m.line = mv.at(3).asUint32();
    m.column = mv.at(4).asUint32();
    m.kind = methodKindFromText(mv.at(5).asString());
    if (mv.at(6).kind() == JsonValue::Kind::String) m.returnAnnotation = text(mv.at(6));
    state->index.methods.push_back(std::move(m));
  }
  state->django = std::make_shared<engine::DjangoState>(std::move(registry), std::move(registrations), std::move(problems));
  state->graph = buildModelGraph(state->index);
  return state;
}

}  // namespace ormsight::surface
