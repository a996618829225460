#include "features/orm_members.h"

#include <unordered_set>

namespace ormsight {

namespace {

bool returnsModel(std::string_view returnKind) {
  return returnKind == "queryset" || returnKind == "instance";
}

// Keeps the first member of each name.
class MemberList {
 public:
  explicit MemberList(size_t expected) {
    members_.reserve(expected);
    seen_.reserve(expected);
  }
  void add(OrmMember member) {
    if (!seen_.insert(member.name).second) return;
    members_.push_back(std::move(member));
  }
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
  m.source = entry.source;
  m.filePath = entry.filePath;
  m.line = entry.line;
  m.column = entry.column;
  m.fieldKind = entry.fieldKind;
  m.isRelation = entry.isRelation;
  if (!entry.isRelation) {
    m.memberKind = "field";
    m.returnKind = "scalar";
    m.detail = entry.fieldKind;
    return m;
  }
  m.memberKind = entry.relationDirection == "reverse" ? "reverse_relation" : "relation";
  const std::string& kind = entry.fieldKind;
  const bool toOne = kind == "ForeignKey" || kind == "OneToOneField" || kind == "reverse_OneToOneField";
  m.returnKind = toOne ? "instance" : "related_manager";
  m.detail = entry.relatedModelLabel ? kind + " -> " + *entry.relatedModelLabel : kind;
  m.returnModelLabel = entry.relatedModelLabel;
  return m;
}

bool isClassLevelMethod(const ModelMethod& method) {
  return method.kind == "classmethod" || method.kind == "staticmethod";
}

OrmMember memberFromModelMethod(const ModelMethod& method, std::string_view receiverKind) {
  OrmMember m;
  m.name = method.name;
  const std::string& kind = method.kind;
  if (kind == "property") {
    m.memberKind = "property";
    m.detail = "Project @property";
  } else if (kind == "cached_property") {
    m.memberKind = "property";
    m.detail = "Project @cached_property";
  } else if (kind == "classmethod") {
    m.memberKind = "classmethod";
    m.detail = "Project @classmethod";
  } else if (kind == "staticmethod") {
    m.memberKind = "staticmethod";
    m.detail = "Project @staticmethod";
  } else if (kind == "async_method") {
    m.memberKind = "method";
    m.detail = "Project async method";
  } else {
    m.memberKind = "method";
    m.detail = "Project method";
  }
  m.modelLabel = method.modelLabel;
  m.receiverKind = receiverKind;
  m.source = "project";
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
  out.reserve(querysetRows().size() + 1);
  appendRows(out, querysetRows(), modelLabel, receiverKind);
  out.push_back(memberFromBuiltinRow(getQuerysetRow(), modelLabel, receiverKind));
  return out;
}

std::vector<OrmMember> instanceMembers(std::string_view modelLabel, std::span<const FieldEntry> entries,
                                       MethodRefs methods) {
  MemberList list(entries.size() + methods.size() + instanceRows().size());
  for (const FieldEntry& entry : entries) list.add(memberFromFieldEntry(entry));
  for (const ModelMethod* method : methods) {
    if (method->modelLabel != modelLabel || isClassLevelMethod(*method)) continue;
    list.add(memberFromModelMethod(*method, kReceiverInstance));
  }
  for (const BuiltinMemberRow& row : instanceRows())
    list.add(memberFromBuiltinRow(row, modelLabel, kReceiverInstance));
  return list.take();
}

std::vector<OrmMember> modelClassMembers(const ModelCandidate& candidate, MethodRefs methods) {
  MemberList list(1 + methods.size());
  list.add(defaultManagerMember(candidate.label, &candidate));
  for (const ModelMethod* method : methods) {
    if (method->modelLabel != candidate.label || !isClassLevelMethod(*method)) continue;
    list.add(memberFromModelMethod(*method, kReceiverModelClass));
  }
  return list.take();
}

std::vector<const ModelMethod*> methodsOfModel(const std::vector<ModelMethod>& methods,
                                               std::string_view modelLabel) {
  std::vector<const ModelMethod*> out;
  for (const ModelMethod& method : methods)
    if (method.modelLabel == modelLabel) out.push_back(&method);
  return out;
}

MethodsByModel::MethodsByModel(const std::vector<ModelMethod>& methods) {
  for (size_t i = 0; i < methods.size() && i <= UINT32_MAX; ++i)
    groups_[methods[i].modelLabel].push_back(static_cast<uint32_t>(i));
}

std::vector<const ModelMethod*> MethodsByModel::of(const std::vector<ModelMethod>& methods,
                                                   std::string_view modelLabel) const {
  std::vector<const ModelMethod*> out;
  auto it = groups_.find(modelLabel);
  if (it == groups_.end()) return out;
  out.reserve(it->second.size());
  for (uint32_t i : it->second)
    if (i < methods.size() && methods[i].modelLabel == modelLabel) out.push_back(&methods[i]);
  return out;
}

void writeOrmMember(JsonWriter& out, const OrmMember& m) {
  out.beginObject();
  out.key("name");
  out.string(m.name);
  out.key("memberKind");
  out.string(m.memberKind);
  out.key("modelLabel");
  out.string(m.modelLabel);
  out.key("receiverKind");
  out.string(m.receiverKind);
  out.key("detail");
  out.string(m.detail);
  out.key("source");
  out.string(m.source);
  out.key("returnKind");
  out.optionalString(m.returnKind ? &*m.returnKind : nullptr);
  out.key("returnModelLabel");
  out.optionalString(m.returnModelLabel ? &*m.returnModelLabel : nullptr);
  out.key("managerName");
  out.optionalString(m.managerName ? &*m.managerName : nullptr);
  out.key("filePath");
  out.optionalString(m.filePath ? &*m.filePath : nullptr);
  out.key("line");
  m.line ? out.number(uint64_t{*m.line}) : out.null();
  out.key("column");
  m.column ? out.number(uint64_t{*m.column}) : out.null();
  out.key("fieldKind");
  out.optionalString(m.fieldKind ? &*m.fieldKind : nullptr);
  out.key("isRelation");
  out.boolean(m.isRelation);
  out.key("signature");
  out.optionalString(m.signature ? &*m.signature : nullptr);
  out.endObject();
}

}  // namespace ormsight
