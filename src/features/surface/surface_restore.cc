/*
 * Rebuilds a flat static index from the instance members of a parsed surface. A first pass adds
 * one model per label and turns each member that describes a field or relation into an entry,
 * noting its (model, name) pair in a set. Two later passes consult that set to add "_id"
 * attributes and "pk"/"id" keys only where no member entry has the name. The order matters: the
 * set must be complete before anything is synthesised.
 */
#include "features/surface/surface_restore.h"

#include <string_view>
#include <unordered_set>

namespace ormsight::surface {

namespace {

// Instance members that are methods of every model; without a member kind they are no field.
bool isBuiltinInstanceMethod(std::string_view name) {
  // Consulted only when the tuple has no member kind. A member marked "field" or "relation" is
  // kept even if it is called "clean".
  static constexpr std::string_view kNames[] = {
      "save",         "asave",          "clean",           "aclean",           "delete",
      "adelete",      "full_clean",     "afull_clean",     "clean_fields",     "validate_unique",
      "refresh_from_db", "arefresh_from_db", "serializable_value", "get_deferred_fields",
      "validate_constraints"};
  for (std::string_view n : kNames) {
    if (n == name) return true;
  }
  return false;
}

// Splits the label at its first dot: "shop.Order" gives app "shop", object "Order" and module
// "shop.models". A label without a dot becomes the object name, with an empty app label.
ModelCandidate restoredModel(const std::string& label) {
  ModelCandidate m;
  const size_t dot = label.find('.');
  m.appLabel = dot == std::string::npos ? std::string() : label.substr(0, dot);
  m.objectName = dot == std::string::npos ? label : label.substr(dot + 1);
  m.label = label;
  m.module = m.appLabel + ".models";
  m.source = RecordSource::Surface;
  return m;
}

// Reads a short tuple as if padded with nulls: position 3 of a two-element tuple is null. The
// shared null is static because the function returns a reference.
const std::optional<std::string>& at(const SurfaceTuple& t, size_t i) {
  static const std::optional<std::string> kNull;
  return i < t.size() ? t[i] : kNull;
}

using NamePair = std::pair<std::string_view, std::string_view>;

// The factor 31 makes the hash depend on the order of the pair, so swapped strings do not collide
// by construction.
struct PairHash {
  size_t operator()(const NamePair& p) const {
    return std::hash<std::string_view>()(p.first) * 31 + std::hash<std::string_view>()(p.second);
  }
};

// Marked Synthetic to set it apart from entries read from the surface.
FieldEntry syntheticKey(const std::string& modelLabel, std::string name) {
  FieldEntry e;
  e.modelLabel = modelLabel;
  e.name = std::move(name);
  e.fieldKind = "BigAutoField";
  e.source = RecordSource::Synthetic;
  return e;
}

}  // namespace

StaticIndex restoreSurfaceIndex(const SurfaceIndex& surface) {
  StaticIndex index;
  index.modelCandidates.reserve(surface.size());
  size_t members = 0;
  for (const auto& [label, kinds] : surface) {
    if (auto instance = kinds.find("instance"); instance != kinds.end()) members += instance->second.size();
  }
  // At most one entry per member, one "_id" entry per member and two keys per model.
  index.fields.reserve(members * 2 + surface.size() * 2);
  // (model label, name) of the member entries, as views of the surface's own keys, which stay
  // put while the entries move.
  std::unordered_set<NamePair, PairHash> seen;
  seen.reserve(members * 2);
  for (const auto& [label, kinds] : surface) {
    index.modelCandidates.push_back(restoredModel(label));
    auto instance = kinds.find("instance");
    // The model stays in the index even without instance members, and still gets its "pk" and "id"
    // below.
    if (instance == kinds.end()) continue;
    for (const auto& [name, tuple] : instance->second) {
      const auto& returnKind = at(tuple, 0);
      const auto& target = at(tuple, 1);
      const auto& memberKind = at(tuple, 2);
      const auto& fieldKind = at(tuple, 3);
      bool reverse = false;
      if (memberKind) {
        if (*memberKind == "reverse_relation") {
          reverse = true;
        } else if (*memberKind != "relation" && *memberKind != "field") {
          // Any other member kind, such as a method, is no field and yields no entry.
          continue;
        }
      } else if (isBuiltinInstanceMethod(name)) {
        continue;
      }
      // The return kind decides between relation and plain field, so a member without one cannot
      // be classified.
      if (!returnKind) continue;
      FieldEntry e;
      e.modelLabel = label;
      e.name = name;
      e.source = RecordSource::Surface;
      const char* defaultKind = nullptr;
      if (*returnKind == "instance") {
        e.isRelation = true;
        e.relationDirection = reverse ? RelationDirection::Reverse : RelationDirection::Forward;
        defaultKind = reverse ? "reverse_OneToOneField" : "ForeignKey";
      } else if (*returnKind == "related_manager") {
        // A many-valued relation: declared here (a forward many-to-many, which the member
        // kind says) or pointing here. Taking every one for reverse turned `tags =
        // ManyToManyField(...)` into a reverse relation on restore.
        e.isRelation = true;
        const bool forward = memberKind && *memberKind == "relation";
        e.relationDirection = forward ? RelationDirection::Forward : RelationDirection::Reverse;
        defaultKind = "ReverseRelation";
      } else if (*returnKind == "scalar") {
        defaultKind = "Field";
      } else {
        continue;
      }
      // With a null target the entry remains a relation, but its related label stays unset.
      if (e.isRelation && target) {
        e.relatedModelLabel = *target;
        e.declaredModelLabel = *target;
      }
      // A recorded field kind wins over the default. ["instance", "auth.User", "relation", null]
      // becomes a "ForeignKey", while "OneToOneField" in the last position is kept as it is.
      e.fieldKind = fieldKind ? *fieldKind : defaultKind;
      index.fields.push_back(std::move(e));
      seen.emplace(label, name);
    }
  }

  // Fixed before the loop appends to the same vector, so the synthesised entries are not visited
  // themselves.
  const size_t memberEntries = index.fields.size();
  for (size_t k = 0; k < memberEntries; ++k) {
    const FieldEntry& e = index.fields[k];
    if (!e.isRelation || e.relationDirection != RelationDirection::Forward) continue;
    // Limits the extra attribute to these single-valued kinds: a forward ForeignKey "author" adds
    // "author_id", a forward many-to-many adds nothing.
    if (e.fieldKind != "ForeignKey" && e.fieldKind != "OneToOneField" && e.fieldKind != "ParentalKey") continue;
    std::string attname = e.name + "_id";
    // A member the surface already lists under this name keeps its own entry instead of gaining a
    // duplicate.
    if (seen.count({e.modelLabel, attname})) continue;
    index.fields.push_back(syntheticKey(e.modelLabel, std::move(attname)));
  }
  for (const ModelCandidate& m : index.modelCandidates) {
    for (const char* name : {"pk", "id"}) {
      // Each name is tested separately, so a model that lists "id" but not "pk" gains only "pk".
      if (seen.count({m.label, name})) continue;
      FieldEntry e = syntheticKey(m.label, name);
      e.filePath = m.filePath;
      e.line = m.line;
      e.column = m.column;
      index.fields.push_back(std::move(e));
    }
  }
  return index;
}

}  // namespace ormsight::surface
