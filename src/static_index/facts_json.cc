/*
 * Serialises module facts and the whole static index by walking the records depth first and
 * pushing keys and values into one JsonWriter passed down by reference. The two functions at the
 * end create the writer, run the top-level writer on it and take the finished text. The index
 * writer nests the module writer, which nests the record writers through a shared array helper.
 * Output order is simply call order, so each key call must be followed by exactly one value and
 * each begin by its matching end.
 */
#include "static_index/facts_json.h"

namespace ormsight {

namespace {

// The text of an optional closed-set value, or null.
template <typename E>
void optionalText(JsonWriter& w, const std::optional<E>& value, std::string_view (*text)(E)) {
  // The caller has already written the key, so both branches must emit a value. A field entry
  // without a direction gives "relationDirection":null, and the text function is never called for
  // it.
  if (value) {
    w.string(text(*value));
  } else {
    w.null();
  }
}

// Keeps the vector's order, and an empty vector gives [] rather than null. writeOne must emit
// exactly one value per call; it runs once per item, so it is used in place and not forwarded.
template <typename T, typename F>
void list(JsonWriter& w, const std::vector<T>& items, F&& writeOne) {
  w.beginArray();
  for (const T& item : items) writeOne(w, item);
  w.endArray();
}

}  // namespace

void writeSymbolDefinition(JsonWriter& w, const SymbolDefinition& d, const ModuleFacts& holder) {
  w.beginArray();
  w.string(d.name);
  w.beginObject();
  w.key("filePath");
  w.string(holder.filePath);
  w.key("line");
  // Brace initialisation refuses narrowing, so this compiles only while the location's type fits
  // in 64 unsigned bits.
  w.number(uint64_t{d.location.line});
  w.key("column");
  w.number(uint64_t{d.location.column});
  w.endObject();
  w.endArray();
}

void writeImportBinding(JsonWriter& w, const ImportBinding& b) {
  w.beginObject();
  w.key("module");
  w.string(b.module);
  w.key("symbol");
  w.optionalString(b.symbol);
  w.key("alias");
  w.string(b.alias);
  w.key("isStar");
  w.boolean(b.isStar);
  w.endObject();
}

// Path and module come from the candidate itself, so the same form serves inside a module and in
// the index-wide list.
void writeModelCandidate(JsonWriter& w, const ModelCandidate& c) {
  w.beginObject();
  w.key("appLabel");
  w.string(c.appLabel);
  w.key("objectName");
  w.string(c.objectName);
  w.key("label");
  w.string(c.label);
  w.key("module");
  w.string(c.module);
  w.key("filePath");
  w.string(c.filePath);
  w.key("line");
  w.number(uint64_t{c.line});
  w.key("column");
  w.number(uint64_t{c.column});
  w.key("isAbstract");
  w.boolean(c.isAbstract);
  w.key("baseClassRefs");
  w.stringArray(c.baseClassRefs);
  w.key("source");
  w.string(recordSourceText(c.source));
  w.endObject();
}

// Both modelModule and filePath are taken from the holder, so passing another module would
// misplace the field.
void writePendingField(JsonWriter& w, const PendingField& f, const ModuleFacts& holder) {
  w.beginObject();
  w.key("modelLabel");
  w.string(f.modelLabel);
  w.key("modelModule");
  w.string(holder.moduleName);
  w.key("appLabel");
  w.string(f.appLabel);
  w.key("name");
  w.string(f.name);
  w.key("filePath");
  w.string(holder.filePath);
  w.key("line");
  w.number(uint64_t{f.line});
  w.key("column");
  w.number(uint64_t{f.column});
  w.key("fieldCallRef");
  w.string(f.fieldCallRef);
  w.key("fieldKind");
  w.string(f.fieldKind);
  w.key("isRelation");
  w.boolean(f.isRelation);
  w.key("relatedModelRefKind");
  // Kind and value are written independently: either can be null without the other.
  optionalText(w, f.relatedModelRefKind, modelRefKindText);
  w.key("relatedModelRefValue");
  w.optionalString(f.relatedModelRefValue);
  w.key("relatedName");
  w.optionalString(f.relatedName);
  w.key("relatedQueryName");
  w.optionalString(f.relatedQueryName);
  w.endObject();
}

void writeModelMethod(JsonWriter& w, const ModelMethod& m) {
  w.beginObject();
  w.key("modelLabel");
  w.string(m.modelLabel);
  w.key("name");
  w.string(m.name);
  w.key("filePath");
  w.string(m.filePath);
  w.key("line");
  w.number(uint64_t{m.line});
  w.key("column");
  w.number(uint64_t{m.column});
  w.key("kind");
  w.string(methodKindText(m.kind));
  w.key("returnAnnotation");
  w.optionalString(m.returnAnnotation);
  w.endObject();
}

void writeFieldEntry(JsonWriter& w, const FieldEntry& e) {
  w.beginObject();
  w.key("modelLabel");
  w.string(e.modelLabel);
  w.key("name");
  w.string(e.name);
  w.key("filePath");
  w.string(e.filePath);
  w.key("line");
  w.number(uint64_t{e.line});
  w.key("column");
  w.number(uint64_t{e.column});
  w.key("fieldKind");
  w.string(e.fieldKind);
  w.key("isRelation");
  w.boolean(e.isRelation);
  w.key("relationDirection");
  optionalText(w, e.relationDirection, relationDirectionText);
  w.key("relatedModelLabel");
  w.optionalString(e.relatedModelLabel);
  w.key("declaredModelLabel");
  w.optionalString(e.declaredModelLabel);
  w.key("relatedName");
  w.optionalString(e.relatedName);
  w.key("relatedQueryName");
  w.optionalString(e.relatedQueryName);
  w.key("source");
  w.string(recordSourceText(e.source));
  w.endObject();
}

void writeModuleFacts(JsonWriter& w, const ModuleFacts& facts) {
  w.beginObject();
  w.key("moduleName");
  w.string(facts.moduleName);
  w.key("filePath");
  w.string(facts.filePath);
  w.key("isPackageInit");
  w.boolean(facts.isPackageInit);
  w.key("definedSymbols");
  w.stringArray(facts.definedSymbols);
  w.key("symbolDefinitions");
  // The lambda adds the holder that the helper's callback does not pass. Capturing by reference
  // works because the helper runs it before returning.
  list(w, facts.symbolDefinitions, [&](JsonWriter& jw, const SymbolDefinition& d) { writeSymbolDefinition(jw, d, facts); });
  w.key("importBindings");
  list(w, facts.importBindings, writeImportBinding);
  w.key("explicitAll");
  // An absent list gives null and a present but empty one gives [], so a reader can tell the two
  // apart.
  if (facts.explicitAll) {
    w.stringArray(*facts.explicitAll);
  } else {
    w.null();
  }
  w.key("modelCandidates");
  list(w, facts.modelCandidates, writeModelCandidate);
  w.key("pendingFields");
  list(w, facts.pendingFields, [&](JsonWriter& jw, const PendingField& p) { writePendingField(jw, p, facts); });
  w.key("classBaseRefs");
  // A class Book with the base models.Model becomes ["Book",["models.Model"]]; the second element
  // stays an array even when there are no bases.
  list(w, facts.classBaseRefs, [](JsonWriter& jw, const ClassBaseRefs& c) {
    jw.beginArray();
    jw.string(c.className);
    jw.stringArray(c.baseRefs);
    jw.endArray();
  });
  w.key("fieldClassNames");
  w.stringArray(facts.fieldClassNames);
  w.key("fieldAliases");
  // Position alone tells the two texts apart: alias first, field class second.
  list(w, facts.fieldAliases, [](JsonWriter& jw, const FieldAlias& a) {
    jw.beginArray();
    jw.string(a.aliasName);
    jw.string(a.fieldClassName);
    jw.endArray();
  });
  w.key("methods");
  list(w, facts.methods, writeModelMethod);
  w.endObject();
}

void writeStaticIndex(JsonWriter& w, const StaticIndex& index) {
  w.beginObject();
  w.key("modelCandidates");
  list(w, index.modelCandidates, writeModelCandidate);
  w.key("fields");
  list(w, index.fields, writeFieldEntry);
  w.key("modules");
  list(w, index.modules, writeModuleFacts);
  w.key("methods");
  list(w, index.methods, writeModelMethod);
  w.endObject();
}

// The writer is local, so calls share no output state.
std::string moduleFactsJson(const ModuleFacts& facts) {
  JsonWriter w;
  writeModuleFacts(w, facts);
  return w.take();
}

std::string staticIndexJson(const StaticIndex& index) {
  JsonWriter w;
  writeStaticIndex(w, index);
  return w.take();
}

}  // namespace ormsight
