// What one Python module defines and imports, and the facts of many modules gathered into a
// static index. Plain owned records; field order is the order of their JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "static_index/field_entry.h"
#include "static_index/record_kinds.h"

namespace ormsight {

// A position in the file of the module that holds the record (its facts' filePath): a module's
// names and fields are all written in that one file, so the path is not repeated per record;
// on a large workspace the copies were hundreds of thousands of allocations.
struct SymbolLocation {
  uint32_t line = 0;
  uint32_t column = 0;
};

struct SymbolDefinition {
  std::string name;
  SymbolLocation location;
};

struct ImportBinding {
  std::string module;
  std::optional<std::string> symbol;
  std::string alias;
  bool isStar = false;
};

struct ModelCandidate {
  std::string appLabel;
  std::string objectName;
  std::string label;
  std::string module;
  std::string filePath;
  uint32_t line = 0;
  uint32_t column = 0;
  bool isAbstract = false;
  std::vector<std::string> baseClassRefs;
  RecordSource source = RecordSource::Static;
};

// A field as its model's body declares it. The model's module and the file are those of the
// holding module's facts (moduleName, filePath).
struct PendingField {
  std::string modelLabel;
  std::string appLabel;
  std::string name;
  uint32_t line = 0;
  uint32_t column = 0;
  std::string fieldCallRef;
  std::string fieldKind;
  bool isRelation = false;
  std::optional<ModelRefKind> relatedModelRefKind;  // set on relations
  std::optional<std::string> relatedModelRefValue;
  std::optional<std::string> relatedName;
  std::optional<std::string> relatedQueryName;
};

struct ModelMethod {
  std::string modelLabel;
  std::string name;
  std::string filePath;
  uint32_t line = 0;
  uint32_t column = 0;
  MethodKind kind = MethodKind::Method;
  std::optional<std::string> returnAnnotation;
};

struct ClassBaseRefs {
  std::string className;
  std::vector<std::string> baseRefs;
};

struct FieldAlias {
  std::string aliasName;
  std::string fieldClassName;
};

struct ModuleFacts {
  std::string moduleName;
  std::string filePath;
  bool isPackageInit = false;
  std::vector<std::string> definedSymbols;  // sorted bytewise, no repeats
  std::vector<SymbolDefinition> symbolDefinitions;
  std::vector<ImportBinding> importBindings;
  std::optional<std::vector<std::string>> explicitAll;
  std::vector<ModelCandidate> modelCandidates;
  std::vector<PendingField> pendingFields;
  std::vector<ClassBaseRefs> classBaseRefs;
  std::vector<std::string> fieldClassNames;
  std::vector<FieldAlias> fieldAliases;
  std::vector<ModelMethod> methods;
};

struct StaticIndex {
  std::vector<ModelCandidate> modelCandidates;
  std::vector<FieldEntry> fields;  // filled by the resolver: forward entries, then reverse ones
  std::vector<ModuleFacts> modules;
  std::vector<ModelMethod> methods;
};

}  // namespace ormsight
