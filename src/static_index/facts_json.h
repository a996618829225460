// The JSON form of module facts and of the static index: compact, keys in record field order,
// absent texts and lists as null, symbol definitions, class base refs and field aliases as
// two-element arrays.
#pragma once

#include <string>

#include "static_index/field_entry.h"
#include "static_index/module_facts.h"
#include "support/json_writer.h"

namespace ormsight {

// Each writer emits one JSON value at the writer's current position.
// Records that keep no file path of their own are written with their holding module's.
void writeSymbolDefinition(JsonWriter& w, const SymbolDefinition& d, const ModuleFacts& holder);
void writeImportBinding(JsonWriter& w, const ImportBinding& b);
void writeModelCandidate(JsonWriter& w, const ModelCandidate& c);
void writePendingField(JsonWriter& w, const PendingField& f, const ModuleFacts& holder);
void writeModelMethod(JsonWriter& w, const ModelMethod& m);
void writeFieldEntry(JsonWriter& w, const FieldEntry& e);
void writeModuleFacts(JsonWriter& w, const ModuleFacts& facts);
void writeStaticIndex(JsonWriter& w, const StaticIndex& index);

// Whole documents.
std::string moduleFactsJson(const ModuleFacts& facts);
std::string staticIndexJson(const StaticIndex& index);

}  // namespace ormsight
