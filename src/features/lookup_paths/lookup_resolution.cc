/*
 * Resolves a double-underscore path against the model graph and writes the outcome as JSON.
 * resolveLookupPath follows names from model to model, collecting a segment for each field it
 * finds. When a name is no field of the model reached, or a field leads to no model, the names
 * left over are read as a tail of transforms and a lookup, provided the method accepts lookups.
 * success and failure then write the result, sharing the segment writer that the Django resolver
 * uses too.
 */
#include "features/lookup_paths/lookup_resolution.h"

#include <optional>
#include <vector>

#include "features/lookup_paths/lookup_vocabulary.h"
#include "support/json_writer.h"

namespace ormsight::lookup_paths {

// Keys in ascending byte order.
void writeLookupSegment(JsonWriter& w, std::string_view name, std::string_view modelLabel, const FieldEntry* e,
                        bool isRelation, std::string_view fieldKind, std::optional<std::string_view> lookupOperator) {
  // The entry, when there is one, wins over isRelation and fieldKind, which are fallbacks. Every
  // key is written in either case, with null where nothing is known, so readers can count on a
  // fixed set of keys.
  w.beginObject();
  w.key("column");
  if (e) w.number(uint64_t{e->column}); else w.null();
  w.key("fieldKind");
  if (e) {
    w.string(e->fieldKind);
  } else {
    w.string(fieldKind.empty() ? std::string_view("Unknown") : fieldKind);
  }
  w.key("fieldPath");
  w.null();
  w.key("filePath");
  if (e) w.string(e->filePath); else w.null();
  w.key("isRelation");
  w.boolean(e ? e->isRelation : isRelation);
  w.key("line");
  if (e) w.number(uint64_t{e->line}); else w.null();
  w.key("lookupOperator");
  if (lookupOperator) w.string(*lookupOperator); else w.null();
  w.key("modelLabel");
  w.string(modelLabel);
  w.key("name");
  w.string(name);
  w.key("relatedModelLabel");
  if (e) w.optionalString(e->relatedModelLabel); else w.null();
  w.key("relationDirection");
  if (e && e->relationDirection) w.string(relationDirectionText(*e->relationDirection)); else w.null();
  w.key("source");
  // Without an entry the source is given as Static.
  w.string(recordSourceText(e ? e->source : RecordSource::Static));
  w.endObject();
}

namespace {

// One resolved segment. The entry that describes it in the result is the first field entry
// of the static index with the segment's model label and name; the graph's field list of a
// model holds that model's entries in static index order, so the entry the walk found is that
// very entry. Without a model label the segment has no entry and the fallbacks apply.
struct Segment {
  // entry defaults to null, but isRelation, fieldKind and writeSegment dereference it, so a
  // segment must be created with the field that was found.
  std::string_view name;
  std::string_view modelLabel;
  const FieldEntry* entry = nullptr;

  bool isRelation() const { return entry->isRelation; }
  std::string_view fieldKind() const { return entry->fieldKind; }
  const FieldEntry* describingEntry() const { return modelLabel.empty() ? nullptr : entry; }
};

// Takes the first entry with the name. Nothing is filtered by visibility or method here, unlike in
// completion, so a name that is not offered there can still resolve.
const FieldEntry* findField(const ModelGraph& graph, std::string_view modelLabel,
                            std::string_view name) {
  auto it = graph.fieldsByModel.find(modelLabel);
  if (it == graph.fieldsByModel.end()) return nullptr;
  for (const FieldEntry* e : it->second) {
    if (e->name == name) return e;
  }
  return nullptr;
}

void writeSegment(JsonWriter& w, const Segment& s, std::optional<std::string_view> lookupOperator) {
  writeLookupSegment(w, s.name, s.modelLabel, s.describingEntry(), s.entry->isRelation, s.entry->fieldKind, lookupOperator);
}

void writeSegments(JsonWriter& w, const std::vector<Segment>& segments) {
  w.beginArray();
  // The segments in the list carry no operator; success puts it on the target alone.
  for (const Segment& s : segments) writeSegment(w, s, std::nullopt);
  w.endArray();
}

// A null segments pointer writes null, for a path with no names at all, while an empty vector
// writes an empty array, for a path whose first name was not found.
std::string failure(std::string_view reason, std::optional<std::string_view> missingSegment,
                    const std::vector<Segment>* segments) {
  JsonWriter w;
  w.beginObject();
  w.key("missingSegment");
  if (missingSegment) w.string(*missingSegment); else w.null();
  w.key("reason");
  w.string(reason);
  w.key("resolved");
  w.boolean(false);
  w.key("resolvedSegments");
  if (segments) writeSegments(w, *segments); else w.null();
  w.endObject();
  return w.take();
}

// The path resolved with its last segment as the last field and `tail` read after it (an
// empty tail when nothing followed).
std::string success(std::string_view baseModelLabel, std::string_view method,
                    const std::vector<Segment>& segments, const LookupTail& tail) {
  // Needs at least one segment; the callers either have just added one or have checked that the
  // list is not empty.
  const Segment& last = segments.back();
  const bool relation = last.isRelation();
  // Tested once the whole path has been followed, so the failure can list all resolved segments.
  // No single segment is missing, hence the nullopt.
  if (isRelationOnlyMethod(method) && !relation) {
    return failure("relation_required", std::nullopt, &segments);
  }
  JsonWriter w;
  w.beginObject();
  w.key("baseModelLabel");
  w.string(baseModelLabel);
  w.key("lookupOperator");
  if (tail.lookupOperator) w.string(*tail.lookupOperator); else w.null();
  w.key("resolved");
  w.boolean(true);
  w.key("resolvedSegments");
  writeSegments(w, segments);
  w.key("target");
  writeSegment(w, last, tail.lookupOperator);
  w.key("terminalType");
  // A path ending on a relation has no value type, even when a lookup follows the relation.
  if (relation) {
    w.null();
  } else {
    // The type follows outputKind, which for an empty tail is the field's own kind. The operand
    // type depends on both the operator and this type.
    const std::string_view pythonType = pythonTypeOf(tail.outputKind);
    w.beginObject();
    w.key("isTransformed");
    w.boolean(tail.transformed);
    if (tail.lookupOperator) {
      w.key("lookupOperator");
      w.string(*tail.lookupOperator);
      w.key("operandPythonType");
      w.string(operandPythonType(*tail.lookupOperator, pythonType));
    }
    w.key("outputFieldKind");
    w.string(tail.outputKind);
    w.key("pythonType");
    w.string(pythonType);
    w.endObject();
  }
  w.endObject();
  return w.take();
}

}  // namespace

std::string resolveLookupPath(const ModelGraph& graph, std::string_view modelLabel,
                              std::string_view path, std::string_view method) {
  const std::string_view normalised = normaliseLookupPath(path, method);
  std::vector<std::string_view> names;
  // Empty pieces are dropped, so a trailing separator changes nothing: author__ resolves like
  // author.
  for (std::string_view piece : splitLookupPieces(normalised)) {
    if (!piece.empty()) names.push_back(piece);
  }
  if (names.empty()) return failure("empty", std::nullopt, nullptr);

  const bool lookupAccepting = isLookupAcceptingMethod(method);
  // Views the vector's storage, so names must not be changed from here on.
  const std::span<const std::string_view> all(names);
  std::string_view current = modelLabel;
  std::vector<Segment> segments;
  segments.reserve(names.size());

  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    const FieldEntry* field = findField(graph, current, name);
    if (field == nullptr) {
      // At least one segment means that the walk came through a relation, so the names from this
      // one on may be lookups on that relation. If they cannot be read as such, the answer is
      // segment_not_found, because the name may equally be a mistyped field: author__nmae ends
      // here.
      if (lookupAccepting && !segments.empty()) {
        LookupTail tail = readLookupTail(segments.back().fieldKind(), all.subspan(i));
        if (tail.reads) return success(modelLabel, method, segments, tail);
        return failure("segment_not_found", tail.offendingSegment, &segments);
      }
      // The first name has no field before it to apply a lookup to, so it must be a field itself.
      return failure("segment_not_found", name, &segments);
    }
    segments.push_back(Segment{name, current, field});
    // The path ends on a field, so the tail is empty but valid, and the output kind is that of the
    // field.
    if (i + 1 == names.size()) {
      LookupTail none;
      none.reads = true;
      none.outputKind = field->fieldKind;
      return success(modelLabel, method, segments, none);
    }
    if (field->leadsToModel()) {
      current = *field->relatedModelLabel;
      continue;
    }
    if (!lookupAccepting) return failure("non_relation_intermediate", name, &segments);
    // The current name is the field, so the tail starts one further on: for created__year__gte it
    // is year, gte. With no related model to search, a tail that cannot be read is reported as
    // unknown_lookup.
    LookupTail tail = readLookupTail(field->fieldKind, all.subspan(i + 1));
    if (tail.reads) return success(modelLabel, method, segments, tail);
    return failure("unknown_lookup", tail.offendingSegment, &segments);
  }
  return failure("empty", std::nullopt, nullptr);  // not reached: the loop always returns
}

}  // namespace ormsight::lookup_paths
