// Completion of a lookup path the way Django reads it: fields by the names lookups take
// (reverse relations by query name, by accessor for prefetch_related), then, once a field's
// segment is complete, the transforms and lookups its class registers.
#include <algorithm>
#include <string>
#include <vector>

#include "django/lookups.h"
#include "engine/django_state.h"
#include "features/lookup_paths/completion_items.h"
#include "features/lookup_paths/lookup_completion.h"
#include "features/lookup_paths/lookup_vocabulary.h"
#include "support/json_writer.h"

namespace ormsight::lookup_paths {

namespace {

using django::DjangoField;
using django::LookupMethod;

// A GenericForeignKey counts as a relation, yet no single model stands behind it, so a path cannot
// step through it to further fields.
bool traverses(const DjangoField& f) { return f.isRelation && f.djangoClass != "GenericForeignKey"; }

// Django joins select_related through these two cardinalities; the many-valued ones are refused
// below as many_valued_relation.
bool singleValued(const DjangoField& f) {
  return f.cardinality == django::Cardinality::ManyToOne || f.cardinality == django::Cardinality::OneToOne;
}

// Finds the static index entry behind a Django field, the first one winning when names repeat.
// Null means that the model has no list or no such entry, and the field is then left out of the
// answer.
const FieldEntry* entryOf(const ModelGraph& graph, std::string_view modelLabel, std::string_view name) {
  auto it = graph.fieldsByModel.find(modelLabel);
  if (it == graph.fieldsByModel.end()) return nullptr;
  for (const FieldEntry* e : it->second) {
    if (e->name == name) return e;
  }
  return nullptr;
}

std::string failed(std::string_view reason) {
  std::string out = "{\"items\":[],\"resolved\":false,\"reason\":";
  JsonWriter::appendString(out, reason);
  out += ",\"truncated\":false}";
  return out;
}

// Whether a field is offered for `method`, and under which name.
std::string_view offeredName(const DjangoField& f, LookupMethod method) {
  // An empty view means "not offered"; the caller drops such names before matching the prefix.
  if (f.hidden) return {};
  switch (method) {
    case LookupMethod::SelectRelated:
      return f.isRelation && traverses(f) && singleValued(f) ? f.name : std::string_view();
    case LookupMethod::PrefetchRelated:
      if (!f.isRelation) return {};
      // Prefetching takes the accessor of a reverse relation, while the default branch below keeps
      // the name that lookups use.
      return f.isReverse ? f.accessorName : f.name;
    default:
      return f.name;
  }
}

}  // namespace

std::string listDjangoLookupPathCompletions(const engine::NativeState& state, std::string_view modelLabel,
                                            std::string_view prefix, std::string_view methodName) {
  const django::DjangoLookups& lookups = state.django->lookups;
  const LookupMethod method = django::lookupMethodOf(methodName);
  const std::string_view normalised = normaliseLookupPath(prefix, methodName);
  std::vector<std::string_view> pieces = splitLookupPieces(normalised);
  // The last piece is the text still being typed, so it filters the items and is not resolved.
  // back() relies on the split giving at least one piece.
  const std::string_view partial = pieces.back();
  pieces.pop_back();

  std::string_view current = modelLabel;
  const DjangoField* field = nullptr;  // the last field the completed segments named
  std::string_view fieldModel;
  std::vector<std::string_view> transforms;
  for (std::string_view segment : pieces) {
    // Once a field that cannot be traversed is reached, later segments are gathered unchecked as
    // transforms, and offersAfter judges them. For created__year__g on a date field, transforms
    // holds year and partial is g.
    if (field && !traverses(*field)) {
      transforms.push_back(segment);
      continue;
    }
    const DjangoField* f = lookups.field(current, segment, method);
    if (!f || f->hidden) return failed("segment_not_found");
    if (method == LookupMethod::SelectRelated || method == LookupMethod::PrefetchRelated) {
      if (!f->isRelation) return failed("relation_required");
      if (method == LookupMethod::SelectRelated && !singleValued(*f)) return failed("many_valued_relation");
    }
    field = f;
    // Taken before current moves on, so that fieldModel names the model owning the field, not the
    // one it points to. Operator items are labelled with it.
    fieldModel = current;
    if (traverses(*f)) {
      if (!lookups.modelOf(f->relatedModel)) return failed("unresolved_target");
      current = f->relatedModel;
    } else if (method == LookupMethod::PrefetchRelated) {
      return failed("unresolved_target");  // a generic relation: its model differs per row
    }
  }

  std::string items;
  auto comma = [&] {
    if (!items.empty()) items.push_back(',');
  };
  // After a traversable relation both lists are offered: the fields of its target and the lookups
  // on the relation itself.
  const bool atModel = field == nullptr || traverses(*field);
  std::vector<django::DjangoLookups::Offer> offers;
  if (field) offers = lookups.offersAfter(*field, transforms, method);
  // An empty offer list fails here just for a non-traversable field, before the prefix is applied;
  // a prefix that matches nothing still gives a resolved answer with no items.
  if (!atModel && offers.empty()) return failed(method == LookupMethod::Filter ? "unknown_lookup" : "non_relation_intermediate");

  if (atModel) {
    struct Candidate {
      std::string_view name;
      const FieldEntry* entry;
    };
    std::vector<Candidate> fields;
    if (const django::DjangoModel* m = lookups.modelOf(current)) {
      for (const DjangoField& f : m->fields) {
        std::string_view name = offeredName(f, method);
        // substr clamps at the end of the name, so a name shorter than the prefix simply compares
        // unequal. The match is case-sensitive, although the sort below folds case.
        if (name.empty() || name.substr(0, partial.size()) != partial) continue;
        // Looked up by f.name, since the offered name may be an accessor that differs from it.
        if (const FieldEntry* e = entryOf(state.graph, current, f.name)) fields.push_back({name, e});
      }
    }
    std::stable_sort(fields.begin(), fields.end(), [](const Candidate& a, const Candidate& b) {
      if (a.entry->isRelation != b.entry->isRelation) return a.entry->isRelation;
      return foldedLess(a.name, b.name);
    });
    for (const Candidate& c : fields) {
      comma();
      appendFieldItem(items, *c.entry, c.name);
    }
  }
  std::sort(offers.begin(), offers.end(), [](const auto& a, const auto& b) { return foldedLess(a.name, b.name); });
  for (const auto& offer : offers) {
    // offers is filled only when field is set, so field can be dereferenced in this loop.
    if (std::string_view(offer.name).substr(0, partial.size()) != partial) continue;
    comma();
    appendOperatorItem(items, offer.name, fieldModel, field->name, offer.name);
  }

  std::string out = "{\"items\":[" + items + "],\"resolved\":true";
  if (atModel) {
    out += ",\"currentModelLabel\":";
    JsonWriter::appendString(out, current);
  }
  out += ",\"truncated\":false}";
  return out;
}

}  // namespace ormsight::lookup_paths
