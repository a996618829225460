// Lookup paths judged the way Django judges them, written in the result shape every caller
// already reads.
#include <optional>
#include <string>
#include <vector>

#include "engine/django_state.h"
#include "features/lookup_paths/lookup_resolution.h"
#include "features/lookup_paths/lookup_vocabulary.h"
#include "support/json_writer.h"
#include "support/unicode_text.h"

namespace ormsight::lookup_paths {

namespace {

// None shares the text of SegmentNotFound, and the return after the switch covers values outside
// the enumerators. Leaving out a default lets compilers that check switches report an enumerator
// added later.
std::string_view reasonText(django::LookupFailure f) {
  switch (f) {
    case django::LookupFailure::None:
    case django::LookupFailure::SegmentNotFound: return "segment_not_found";
    case django::LookupFailure::NonRelationIntermediate: return "non_relation_intermediate";
    case django::LookupFailure::UnknownLookup: return "unknown_lookup";
    case django::LookupFailure::RelationRequired: return "relation_required";
    case django::LookupFailure::ManyValuedRelation: return "many_valued_relation";
    case django::LookupFailure::UnknownTarget: return "unresolved_target";
    case django::LookupFailure::NotKnown: return "not_known";
  }
  return "segment_not_found";
}

// Holds views and pointers, so the verdict, the base label and the graph must outlive it.
struct Walked {
  std::string_view name;   // as written (`pk`, `author_id`)
  std::string_view model;  // the model whose field it is
  const django::DjangoField* field;
  const FieldEntry* entry;
};

// Pairs v.names[i] with v.fields[i], which must run in parallel, and carries the model forward:
// each field belongs to the model that the previous one points to. The entry is searched by the
// field's own name, not the written one, so pk still finds the entry of the real key field. It may
// be null.
std::vector<Walked> walkedSegments(const ModelGraph& graph, std::string_view base, const django::LookupVerdict& v) {
  std::vector<Walked> out;
  std::string_view model = base;
  for (size_t i = 0; i < v.fields.size(); ++i) {
    const django::DjangoField* f = v.fields[i];
    out.push_back({v.names[i], model, f, firstFieldNamed(graph, model, f->name)});
    model = f->relatedModel;
  }
  return out;
}

void writeWalked(JsonWriter& w, const Walked& s, std::optional<std::string_view> op) {
  // The kind matters just for a segment without an entry; writeLookupSegment prefers the entry's
  // own kind.
  const std::string_view kind = s.field->knowledge == django::FieldKnowledge::Unknown ? "unknown" : s.field->djangoClass;
  writeLookupSegment(w, s.name, s.model, s.entry, s.field->isRelation, kind, op);
}

void writeWalkedList(JsonWriter& w, const std::vector<Walked>& segments) {
  w.beginArray();
  for (const Walked& s : segments) writeWalked(w, s, std::nullopt);
  w.endArray();
}

}  // namespace

std::string resolveDjangoLookupPath(const engine::NativeState& state, std::string_view modelLabel, std::string_view path,
                                    std::string_view method) {
  JsonWriter w;
  // In order_by a leading "-" means descending, so a lone "-" names no field and is answered like
  // an empty path, without asking for a verdict.
  if (path.empty() || (method == "order_by" && path == "-")) {
    w.beginObject();
    w.key("missingSegment");
    w.null();
    w.key("reason");
    w.string("empty");
    w.key("resolved");
    w.boolean(false);
    w.key("resolvedSegments");
    w.null();
    w.endObject();
    return w.take();
  }
  // The verdict must stay alive until the result is written, because the segments point into its
  // data.
  const django::LookupVerdict v = state.django->lookups.judge(modelLabel, path, django::lookupMethodOf(method));
  const std::vector<Walked> segments = walkedSegments(state.graph, modelLabel, v);
  w.beginObject();
  if (!v.valid) {
    w.key("message");
    w.string(toUtf8Lossy(v.reason));
    w.key("missingSegment");
    w.string(v.missingSegment);
    w.key("reason");
    w.string(reasonText(v.failure));
    w.key("resolved");
    w.boolean(false);
    w.key("resolvedSegments");
    writeWalkedList(w, segments);
    w.endObject();
    return w.take();
  }
  // The lookup is the path's own when it wrote one; Django's implied "exact" is not shown.
  size_t written = 0;
  // Counts the written pieces as separators plus one, stepping two characters past each match. For
  // author__name__icontains that is 3 pieces against 2 names and no transforms, so a lookup was
  // written. For author__name it is 2 against 2, and lookupOperator becomes null.
  for (size_t at = 0; (at = path.find("__", at)) != std::string_view::npos; at += 2) ++written;
  ++written;
  const bool lookupWritten = !v.lookup.empty() && written > v.names.size() + v.transforms.size();
  std::optional<std::string_view> op;
  if (lookupWritten) op = v.lookup;

  w.key("baseModelLabel");
  w.string(modelLabel);
  w.key("lookupOperator");
  if (op) w.string(*op); else w.null();
  w.key("resolved");
  w.boolean(true);
  w.key("resolvedSegments");
  writeWalkedList(w, segments);
  w.key("target");
  // A valid verdict may hold no fields; target and terminalType are then both null.
  if (segments.empty()) w.null(); else writeWalked(w, segments.back(), op);
  w.key("terminalType");
  // A relation has no terminal type of its own, but a transform applied to it yields a value,
  // which is described below.
  const bool relation = segments.empty() || (segments.back().field->isRelation && v.transforms.empty());
  if (relation) {
    w.null();
  } else {
    // Uses the class that comes out after the transforms, not the class of the last field.
    const std::string_view pythonType = pythonTypeOf(v.outputClass);
    w.beginObject();
    w.key("isTransformed");
    w.boolean(!v.transforms.empty());
    if (op) {
      w.key("lookupOperator");
      w.string(*op);
      w.key("operandPythonType");
      w.string(operandPythonType(*op, pythonType));
    }
    w.key("outputFieldKind");
    w.string(v.outputClass);
    w.key("pythonType");
    w.string(pythonType);
    w.endObject();
  }
  w.endObject();
  return w.take();
}

}  // namespace ormsight::lookup_paths
