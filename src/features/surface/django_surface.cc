/*
 * Writes a django analysis state as one JSON document and rebuilds a state from such a document.
 * Models, fields, managers and methods are stored as arrays without keys, so the order of the
 * write calls must match the case numbers of the read functions. The reader skips elements beyond
 * those it knows and leaves defaults where an array ends early. The model graph is not stored:
 * restoring derives the index from the registry, puts the stored methods into it and builds the
 * graph from that.
 */
#include "features/surface/django_surface.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "django/static_index_view.h"
#include "engine/django_state.h"
#include "support/json_cursor.h"
#include "support/json_writer.h"

namespace ormsight::surface {

namespace {

// The first key; the declared surface's first key is a model label, never this.
constexpr std::string_view kHead = "{\"analysis\":\"django\"";
// Restoring accepts this number and no other. Raise it when an element changes its position or
// meaning, since the arrays carry no keys that would reveal the difference.
constexpr uint32_t kFormat = 2;

// These values are stored in documents, so they must stay fixed within a format. A reverse
// relation that is also auto-created is written as 1 + 2 + 8 = 11.
enum FieldFlag : uint32_t {
  kRelation = 1, kReverse = 2, kPrimaryKey = 4, kAutoCreated = 8, kHidden = 16, kLookupsOpen = 32, kUnknownKind = 64,
  kAddsFields = 128
};

// Positions as readField expects them: 0 to 5 texts, 6 cardinality, 7 flags, 8 to 13 texts, 14
// line, 15 column.
void writeField(JsonWriter& w, const django::DjangoField& f) {
  w.beginArray();
  for (std::string_view text : {f.name, f.attname, f.fieldClass, f.djangoClass, f.fieldClassQualified, f.internalType}) {
    w.string(text);
  }
  // The enumerator's number is stored, which makes the order of the Cardinality enumerators part
  // of the format.
  w.number(static_cast<uint64_t>(f.cardinality));
  // The knowledge value is spread over two bits, of which at most one is set; with neither set,
  // the reader keeps the field's default.
  w.number(uint64_t{(f.isRelation ? kRelation : 0u) | (f.isReverse ? kReverse : 0u) | (f.primaryKey ? kPrimaryKey : 0u) |
                    (f.autoCreated ? kAutoCreated : 0u) | (f.hidden ? kHidden : 0u) |
                    (f.knowledge == django::FieldKnowledge::LookupsOpen ? kLookupsOpen : 0u) |
                    (f.knowledge == django::FieldKnowledge::Unknown ? kUnknownKind : 0u) | (f.addsFields ? kAddsFields : 0u)});
  for (std::string_view text : {f.relatedModel, f.accessorName, f.relatedName, f.relatedQueryName, f.declaredIn, f.filePath}) {
    w.string(text);
  }
  w.number(uint64_t{f.line});
  w.number(uint64_t{f.column});
  w.endArray();
}

// Positions 0 to 2 are texts, 3 is the default flag, 4 is true for an open member set, and 5 is an
// array holding one eight-element array per method.
void writeManager(JsonWriter& w, const django::DjangoManager& m) {
  w.beginArray();
  w.string(m.name);
  w.string(m.managerClass);
  w.string(m.querySetClass);
  w.boolean(m.isDefault);
  w.boolean(m.memberSet == django::NameSet::Open);
  w.beginArray();
  for (const django::DjangoMethod& method : m.methods) {
    w.beginArray();
    // Listing pointers avoids copying the strings into the initializer list.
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

// Positions as readModel expects them: 0 to 4 texts, 5 and 6 line and column, 7 to 9 flags, 10 the
// concrete model, 11 parents, 12 pk, 13 fields, 14 managers, 15 and 16 whether the field and
// manager sets are open.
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
  w.boolean(m.fieldSet == django::NameSet::Open);
  w.boolean(m.managerSet == django::NameSet::Open);
  w.endArray();
}

}  // namespace

// Skips leading JSON whitespace and then compares raw bytes without parsing. The match is exact,
// so a document with a space after the first colon is not recognised, although
// restoreDjangoSurface does not depend on this test.
bool isDjangoSurface(std::string_view json) {
  size_t i = 0;
  while (i < json.size() && (json[i] == ' ' || json[i] == '\n' || json[i] == '\r' || json[i] == '\t')) ++i;
  return json.substr(i, kHead.size()) == kHead;
}

// Keys are written in ascending byte order, which also puts "analysis" first, where
// isDjangoSurface looks for it. A state without django data still gives a complete document, with
// "auth.User" and empty lists.
std::string writeDjangoSurface(const engine::NativeState& state) {
  JsonWriter w;
  w.beginObject();
  w.key("analysis");
  w.string("django");
  w.key("authUserModel");
  w.string(state.django ? state.django->authUserModel : std::string("auth.User"));
  w.key("format");
  w.number(uint64_t{kFormat});
  w.key("installedManagerMembers");
  w.stringArray(state.django ? state.django->registry.installedManagerMembers : std::vector<std::string>{});
  w.key("installedQuerySetMembers");
  w.stringArray(state.django ? state.django->registry.installedQuerySetMembers : std::vector<std::string>{});
  w.key("methods");
  w.beginArray();
  // Methods come from the index, not from the registry, so they need a section of their own and
  // are put back separately on restore.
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
  w.key("openReverseNames");
  w.stringArray(state.django ? state.django->registry.openReverseNames : std::vector<std::string>{});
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

namespace {

// Reads the elements of an array in order, calling element(index) for each; element reads it
// (or skips it, for positions it does not know).
template <typename F>
void elements(JsonCursor& c, F&& element) {
  // The callback must consume exactly one value per call, or the cursor no longer stands at an
  // element boundary. Calls can be nested, as each keeps its own index.
  c.beginArray();
  size_t index = 0;
  for (bool first = true; c.next(']', first); ++index) element(index);
  c.endArray();
}

// Texts are interned in the given registry, so it has to be the same registry that receives the
// finished model.
django::DjangoField readField(JsonCursor& c, django::DjangoRegistry& registry) {
  django::DjangoField f;
  elements(c, [&](size_t i) {
    switch (i) {
      case 0: f.name = registry.intern(c.string()); break;
      case 1: f.attname = registry.intern(c.string()); break;
      case 2: f.fieldClass = registry.intern(c.string()); break;
      case 3: f.djangoClass = registry.intern(c.string()); break;
      case 4: f.fieldClassQualified = registry.intern(c.string()); break;
      case 5: f.internalType = registry.intern(c.string()); break;
      case 6: {
        // A number above OneToMany becomes None instead of an invalid enumerator. The test treats
        // OneToMany as the highest value, so an enumerator added after it would also be read as
        // None until this line changes.
        const uint32_t cardinality = c.uint32();
        f.cardinality = cardinality <= static_cast<uint32_t>(django::Cardinality::OneToMany)
                            ? static_cast<django::Cardinality>(cardinality)
                            : django::Cardinality::None;
        break;
      }
      case 7: {
        const uint32_t flags = c.uint32();
        f.isRelation = flags & kRelation;
        f.isReverse = flags & kReverse;
        f.primaryKey = flags & kPrimaryKey;
        f.autoCreated = flags & kAutoCreated;
        f.hidden = flags & kHidden;
        // If a document sets both bits, Unknown wins because it is assigned last.
        if (flags & kLookupsOpen) f.knowledge = django::FieldKnowledge::LookupsOpen;
        if (flags & kUnknownKind) f.knowledge = django::FieldKnowledge::Unknown;
        f.addsFields = flags & kAddsFields;
        break;
      }
      case 8: f.relatedModel = registry.intern(c.string()); break;
      case 9: f.accessorName = registry.intern(c.string()); break;
      case 10: f.relatedName = registry.intern(c.string()); break;
      case 11: f.relatedQueryName = registry.intern(c.string()); break;
      case 12: f.declaredIn = registry.intern(c.string()); break;
      case 13: f.filePath = registry.intern(c.string()); break;
      case 14: f.line = c.uint32(); break;
      case 15: f.column = c.uint32(); break;
      default: c.skip();
    }
  });
  return f;
}

django::DjangoManager readManager(JsonCursor& c) {
  django::DjangoManager manager;
  elements(c, [&](size_t i) {
    switch (i) {
      case 0: manager.name = c.string(); break;
      case 1: manager.managerClass = c.string(); break;
      case 2: manager.querySetClass = c.string(); break;
      case 3: manager.isDefault = c.boolean(); break;
      case 4: manager.memberSet = c.boolean() ? django::NameSet::Open : django::NameSet::Closed; break;
      case 5:
        elements(c, [&](size_t) {
          // The reference stays valid while this method is read, because nothing is appended to
          // manager.methods until the next element.
          django::DjangoMethod& method = manager.methods.emplace_back();
          elements(c, [&](size_t j) {
            switch (j) {
              case 0: method.name = c.string(); break;
              case 1: method.kind = c.string(); break;
              case 2: method.signature = c.string(); break;
              case 3: method.docstring = c.string(); break;
              case 4: method.declaredIn = c.string(); break;
              case 5: method.filePath = c.string(); break;
              case 6: method.line = c.uint32(); break;
              case 7: method.column = c.uint32(); break;
              default: c.skip();
            }
          });
        });
        break;
      default: c.skip();
    }
  });
  return manager;
}

// Fields intern their texts in the registry, but the model itself is returned and appended by the
// caller, so registry.models never holds a half-read model.
django::DjangoModel readModel(JsonCursor& c, django::DjangoRegistry& registry) {
  django::DjangoModel m;
  elements(c, [&](size_t i) {
    switch (i) {
      case 0: m.label = c.string(); break;
      case 1: m.appLabel = c.string(); break;
      case 2: m.objectName = c.string(); break;
      case 3: m.module = c.string(); break;
      case 4: m.filePath = c.string(); break;
      case 5: m.line = c.uint32(); break;
      case 6: m.column = c.uint32(); break;
      case 7: m.proxy = c.boolean(); break;
      case 8: m.fromLibrary = c.boolean(); break;
      case 9: m.autoCreated = c.boolean(); break;
      case 10: m.concreteModel = c.string(); break;
      case 11: elements(c, [&](size_t) { m.parents.emplace_back(c.string()); }); break;
      case 12: m.pk = c.string(); break;
      case 13: elements(c, [&](size_t) { m.fields.push_back(readField(c, registry)); }); break;
      case 14: elements(c, [&](size_t) { m.managers.push_back(readManager(c)); }); break;
      case 15: m.fieldSet = c.boolean() ? django::NameSet::Open : django::NameSet::Closed; break;
      case 16: m.managerSet = c.boolean() ? django::NameSet::Open : django::NameSet::Closed; break;
      default: c.skip();
    }
  });
  return m;
}

ModelMethod readMethod(JsonCursor& c) {
  ModelMethod m;
  elements(c, [&](size_t i) {
    switch (i) {
      case 0: m.modelLabel = c.string(); break;
      case 1: m.name = c.string(); break;
      case 2: m.filePath = c.string(); break;
      case 3: m.line = c.uint32(); break;
      case 4: m.column = c.uint32(); break;
      // The kind is stored as text, unlike a field's cardinality, so renumbering its enumerators
      // does not affect documents.
      case 5: m.kind = methodKindFromText(c.string()); break;
      case 6: {
        bool present = false;
        std::string_view annotation = c.optionalString(&present);
        // A null annotation leaves the member unset, which keeps "no annotation" distinct from an
        // empty one.
        if (present) m.returnAnnotation = std::string(annotation);
        break;
      }
      default: c.skip();
    }
  });
  return m;
}

}  // namespace

// Works in three steps: read the keys in whatever order they come into local values, check the
// document as a whole, then build the state. A failure returns before a state is created, so
// partly read data is simply dropped.
Result<std::unique_ptr<engine::NativeState>> restoreDjangoSurface(std::string_view json) {
  JsonCursor c(json);
  django::DjangoRegistry registry;
  std::vector<django::LookupRegistration> registrations;
  std::vector<std::string> problems;
  std::vector<ModelMethod> methods;
  // These starting values stand when a key is absent. A document lacking "analysis" or "format" is
  // therefore refused below, while one lacking "authUserModel" gets the same default the writer
  // uses.
  bool django = false;
  uint32_t format = 0;
  std::string authUserModel = "auth.User";
  c.beginObject();
  for (bool first = true; c.next('}', first);) {
    const std::string key(c.key());
    if (key == "analysis") {
      django = c.string() == "django";
    } else if (key == "authUserModel") {
      authUserModel = c.string();
    } else if (key == "format") {
      format = c.uint32();
    } else if (key == "models") {
      elements(c, [&](size_t) { registry.models.push_back(readModel(c, registry)); });
    } else if (key == "methods") {
      elements(c, [&](size_t) { methods.push_back(readMethod(c)); });
    } else if (key == "installedManagerMembers") {
      elements(c, [&](size_t) { registry.installedManagerMembers.emplace_back(c.string()); });
    } else if (key == "installedQuerySetMembers") {
      elements(c, [&](size_t) { registry.installedQuerySetMembers.emplace_back(c.string()); });
    } else if (key == "openReverseNames") {
      elements(c, [&](size_t) { registry.openReverseNames.emplace_back(c.string()); });
    } else if (key == "problems") {
      elements(c, [&](size_t) { problems.emplace_back(c.string()); });
    } else if (key == "registrations") {
      elements(c, [&](size_t) {
        django::LookupRegistration& r = registrations.emplace_back();
        elements(c, [&](size_t i) {
          switch (i) {
            case 0: r.onClass = c.string(); break;
            case 1: r.name = c.string(); break;
            case 2: r.isTransform = c.boolean(); break;
            case 3: r.output = c.string(); break;
            default: c.skip();
          }
        });
      });
    } else {
      // Unknown keys are passed over, so an additional key alone does not make a document
      // unreadable.
      c.skip();
    }
  }
  c.endObject();
  // Trailing text is reported only if reading went well; otherwise the next line returns the
  // cursor's own error.
  if (c.ok() && !c.atEnd()) return genericFailure("unexpected text after the document");
  if (!c.ok()) return genericFailure(c.error());
  if (!django || format != kFormat) return genericFailure("not a django analysis surface of format " + std::to_string(kFormat));

  // Lookups find models by binary search: a document edited by hand must not break that.
  std::sort(registry.models.begin(), registry.models.end(),
            [](const django::DjangoModel& a, const django::DjangoModel& b) { return a.label < b.label; });
  auto state = std::make_unique<engine::NativeState>();
  state->analysis.mode = engine::AnalysisMode::Django;
  // Must come after the sort, so that the index is derived from the ordered models, and before the
  // registry is moved from below.
  state->index = django::staticIndexOf(registry);
  // Replaces whatever methods the derived index has with the stored ones, and does so before the
  // graph is built from the index.
  state->index.methods = std::move(methods);
  auto djangoState = std::make_shared<engine::DjangoState>(std::move(registry), std::move(registrations), std::move(problems));
  djangoState->authUserModel = std::move(authUserModel);
  state->django = std::move(djangoState);
  state->graph = buildModelGraph(state->index);
  // Adds to the finished graph and reads state->django, so both must be set by now; building the
  // graph again afterwards would lose these additions.
  engine::addDjangoManagers(state->graph, *state->django);
  return state;
}

}  // namespace ormsight::surface
