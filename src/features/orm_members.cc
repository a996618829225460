/*
 * Builds the member records offered on a queryset, a manager, a model instance or a model class,
 * and writes such a record as JSON. Built-in rows, field entries and project methods each have a
 * converter that fills the same record type, leaving unset what their source does not know. The
 * instance and class lists drop repeated names and keep the first, so the order in which sources
 * are added decides which one wins. Methods are passed around as pointers into a vector the caller
 * owns, which must stay alive and unchanged meanwhile.
 */
#include "features/orm_members.h"

#include <charconv>
#include <unordered_set>

#include "support/json_writer.h"

namespace ormsight {

namespace {

// These two return kinds are the ones for which a built-in row is given the model as its return
// label; other kinds leave the label unset.
bool returnsModel(std::string_view returnKind) {
  return returnKind == "queryset" || returnKind == "instance";
}

// Keeps the first member of each name.
class MemberList {
 public:
  // The expected count only reserves space, so an upper bound that ignores duplicates and filtered
  // methods is fine.
  explicit MemberList(size_t expected) {
    members_.reserve(expected);
    seen_.reserve(expected);
  }
  void add(OrmMember member) {
    // The name is copied into the set before the member is moved from; the other order would
    // record an emptied name.
    if (!seen_.insert(member.name).second) return;
    members_.push_back(std::move(member));
  }
  // Call this once, at the end: the names stay in seen_, so a later add of a name already taken
  // would still be dropped.
  std::vector<OrmMember> take() { return std::move(members_); }

 private:
  std::vector<OrmMember> members_;
  std::unordered_set<std::string> seen_;
};

// The built-in lists have no repeated names, so they skip the bookkeeping of MemberList.
void appendRows(std::vector<OrmMember>& out, std::span<const BuiltinMemberRow> rows,
                std::string_view modelLabel, std::string_view receiverKind) {
  for (const BuiltinMemberRow& row : rows) out.push_back(memberFromBuiltinRow(row, modelLabel, receiverKind));
}

// How a project method appears among the members.
struct MethodPresentation {
  std::string_view memberKind;
  std::string_view detail;
};

MethodPresentation presentation(MethodKind kind) {
  switch (kind) {
    case MethodKind::Property: return {"property", "Project @property"};
    case MethodKind::CachedProperty: return {"property", "Project @cached_property"};
    case MethodKind::ClassMethod: return {"classmethod", "Project @classmethod"};
    case MethodKind::StaticMethod: return {"staticmethod", "Project @staticmethod"};
    case MethodKind::AsyncMethod: return {"method", "Project async method"};
    // Plain methods share the return below the switch, which also catches a value that has no
    // case.
    case MethodKind::Method: break;
  }
  return {"method", "Project method"};
}

}  // namespace

OrmMember memberFromBuiltinRow(const BuiltinMemberRow& row, std::string_view modelLabel,
                               std::string_view receiverKind) {
  OrmMember m;
  m.name = row.name;
  m.memberKind = "method";
  m.modelLabel = modelLabel;
  m.receiverKind = receiverKind;
  m.detail = row.documentation;
  m.source = "builtin";
  m.returnKind = std::string(row.returnKind);
  if (returnsModel(row.returnKind)) m.returnModelLabel = std::string(modelLabel);
  m.signature = row.signature;
  return m;
}

OrmMember memberFromFieldEntry(const FieldEntry& entry) {
  OrmMember m;
  m.name = entry.name;
  m.modelLabel = entry.modelLabel;
  m.receiverKind = kReceiverInstance;
  m.source = recordSourceText(entry.source);
  m.filePath = entry.filePath;
  m.line = entry.line;
  m.column = entry.column;
  m.fieldKind = entry.fieldKind;
  m.isRelation = entry.isRelation;
  // Plain fields leave early, so they never carry a return model label.
  if (!entry.isRelation) {
    m.memberKind = "field";
    m.returnKind = "scalar";
    m.detail = entry.fieldKind;
    return m;
  }
  m.memberKind = entry.relationDirection == RelationDirection::Reverse ? "reverse_relation" : "relation";
  const std::string& kind = entry.fieldKind;
  // These kinds lead to a single object, the reverse side of a one-to-one included. Every other
  // relation kind, such as ManyToManyField, is presented as a related manager.
  const bool toOne = kind == "ForeignKey" || kind == "OneToOneField" || kind == "reverse_OneToOneField";
  m.returnKind = toOne ? "instance" : "related_manager";
  // A known target gives a text like "ForeignKey -> blog.Author". With an unknown one the detail
  // is the bare kind, and the return label stays unset as well.
  m.detail = entry.relatedModelLabel ? kind + " -> " + *entry.relatedModelLabel : kind;
  m.returnModelLabel = entry.relatedModelLabel;
  return m;
}

bool isClassLevelMethod(const ModelMethod& method) {
  return method.kind == MethodKind::ClassMethod || method.kind == MethodKind::StaticMethod;
}

OrmMember memberFromModelMethod(const ModelMethod& method, std::string_view receiverKind) {
  OrmMember m;
  m.name = method.name;
  const MethodPresentation shown = presentation(method.kind);
  m.memberKind = shown.memberKind;
  m.detail = shown.detail;
  m.modelLabel = method.modelLabel;
  m.receiverKind = receiverKind;
  m.source = "project";
  // The annotation is not interpreted: it only shows up in the signature, as in "def
  // full_name(...) -> str", and without one the signature stays unset.
  m.returnKind = "unknown";
  m.filePath = method.filePath;
  m.line = method.line;
  m.column = method.column;
  if (method.returnAnnotation) m.signature = "def " + method.name + "(...) -> " + *method.returnAnnotation;
  return m;
}

OrmMember defaultManagerMember(std::string_view modelLabel, const ModelCandidate* location) {
  OrmMember m;
  m.name = "objects";
  m.memberKind = "manager";
  m.modelLabel = modelLabel;
  m.receiverKind = kReceiverModelClass;
  m.detail = "Default manager for " + std::string(modelLabel);
  m.source = "builtin";
  m.returnKind = "manager";
  m.returnModelLabel = std::string(modelLabel);
  m.managerName = "objects";
  // The position is that of the model itself, not of a manager declaration; with a null location
  // the file, line and column stay unset.
  if (location) {
    m.filePath = location->filePath;
    m.line = location->line;
    m.column = location->column;
  }
  return m;
}

std::vector<OrmMember> querysetMembers(std::string_view modelLabel) {
  std::vector<OrmMember> out;
  out.reserve(querysetRows().size());
  appendRows(out, querysetRows(), modelLabel, kReceiverQueryset);
  return out;
}

std::vector<OrmMember> managerMembers(std::string_view modelLabel, std::string_view receiverKind) {
  std::vector<OrmMember> out;
  // The extra slot is for the get_queryset row, which managers have on top of the queryset rows.
  out.reserve(querysetRows().size() + 1);
  appendRows(out, querysetRows(), modelLabel, receiverKind);
  out.push_back(memberFromBuiltinRow(getQuerysetRow(), modelLabel, receiverKind));
  return out;
}

std::vector<OrmMember> instanceMembers(std::string_view modelLabel, std::span<const FieldEntry* const> entries,
                                       MethodRefs methods) {
  // Fields go in first, then project methods, then built-ins. A project method thus replaces a
  // built-in of the same name, and a field hides both. The pointers in both inputs are
  // dereferenced unchecked and must not be null.
  MemberList list(entries.size() + methods.size() + instanceRows().size());
  for (const FieldEntry* entry : entries) list.add(memberFromFieldEntry(*entry));
  for (const ModelMethod* method : methods) {
    // The input may hold methods of several models, so the label is compared here; class-level
    // methods belong to modelClassMembers instead.
    if (method->modelLabel != modelLabel || isClassLevelMethod(*method)) continue;
    list.add(memberFromModelMethod(*method, kReceiverInstance));
  }
  for (const BuiltinMemberRow& row : instanceRows())
    list.add(memberFromBuiltinRow(row, modelLabel, kReceiverInstance));
  return list.take();
}

std::vector<OrmMember> modelClassMembers(const ModelCandidate& candidate, MethodRefs methods) {
  MemberList list(1 + methods.size());
  // Added first, so a project class method called "objects" cannot displace the default manager.
  list.add(defaultManagerMember(candidate.label, &candidate));
  for (const ModelMethod* method : methods) {
    if (method->modelLabel != candidate.label || !isClassLevelMethod(*method)) continue;
    list.add(memberFromModelMethod(*method, kReceiverModelClass));
  }
  return list.take();
}

std::vector<const ModelMethod*> methodsOfModel(const std::vector<ModelMethod>& methods,
                                               std::string_view modelLabel) {
  // The results point into the given vector and keep its order; growing or destroying that vector
  // invalidates them.
  std::vector<const ModelMethod*> out;
  for (const ModelMethod& method : methods)
    if (method.modelLabel == modelLabel) out.push_back(&method);
  return out;
}

MethodsByModel::MethodsByModel(const std::vector<ModelMethod>& methods) {
  // Positions are stored as 32-bit numbers, so the loop stops where the cast would wrap; methods
  // beyond that are not indexed.
  for (size_t i = 0; i < methods.size() && i <= UINT32_MAX; ++i)
    groups_[methods[i].modelLabel].push_back(static_cast<uint32_t>(i));
}

std::vector<const ModelMethod*> MethodsByModel::of(const std::vector<ModelMethod>& methods,
                                                   std::string_view modelLabel) const {
  std::vector<const ModelMethod*> out;
  auto it = groups_.find(modelLabel);
  if (it == groups_.end()) return out;
  out.reserve(it->second.size());
  // Pass the vector the index was built from. Should it have changed, the bound and label tests
  // skip positions that no longer fit, but methods added since are not found.
  for (uint32_t i : it->second)
    if (i < methods.size() && methods[i].modelLabel == modelLabel) out.push_back(&methods[i]);
  return out;
}

namespace {

void appendOptionalString(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    JsonWriter::appendString(out, *text);
  } else {
    // An unset text becomes null, which a reader can tell from an empty string.
    out.append("null");
  }
}

void appendOptionalNumber(std::string& out, const std::optional<uint32_t>& n) {
  if (!n) {
    out.append("null");
    return;
  }
  // The largest uint32_t, 4294967295, has 10 digits, so the conversion cannot run out of room. No
  // terminator is written, hence the append up to r.ptr.
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, *n);
  out.append(buf, r.ptr);
}

}  // namespace

// Completion lists write dozens of records per keystroke, so the keys go out as literals
// instead of being escaped one by one.
void appendOrmMemberJson(std::string& out, const OrmMember& m) {
  // The record is appended to whatever out already holds. Every key is written each time, with
  // null for unset values, and each key literal after the first brings its own leading comma.
  out.append(R"({"name":)");
  JsonWriter::appendString(out, m.name);
  out.append(R"(,"memberKind":)");
  JsonWriter::appendString(out, m.memberKind);
  out.append(R"(,"modelLabel":)");
  JsonWriter::appendString(out, m.modelLabel);
  out.append(R"(,"receiverKind":)");
  JsonWriter::appendString(out, m.receiverKind);
  out.append(R"(,"detail":)");
  JsonWriter::appendString(out, m.detail);
  out.append(R"(,"source":)");
  JsonWriter::appendString(out, m.source);
  out.append(R"(,"returnKind":)");
  appendOptionalString(out, m.returnKind);
  out.append(R"(,"returnModelLabel":)");
  appendOptionalString(out, m.returnModelLabel);
  out.append(R"(,"managerName":)");
  appendOptionalString(out, m.managerName);
  out.append(R"(,"filePath":)");
  appendOptionalString(out, m.filePath);
  out.append(R"(,"line":)");
  appendOptionalNumber(out, m.line);
  out.append(R"(,"column":)");
  appendOptionalNumber(out, m.column);
  out.append(R"(,"fieldKind":)");
  appendOptionalString(out, m.fieldKind);
  out.append(m.isRelation ? R"(,"isRelation":true)" : R"(,"isRelation":false)");
  out.append(R"(,"signature":)");
  appendOptionalString(out, m.signature);
  out.push_back('}');
}

}  // namespace ormsight
