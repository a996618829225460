// ORM member records and the member lists of each receiver kind: what follows the dot after a
// manager, QuerySet, related manager, model class or model instance. The list operations are
// pure functions shared by the member queries and the surface index writer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/orm_members_catalogue.h"
#include "static_index/field_entry.h"
#include "static_index/module_facts.h"
#include "support/text_hash.h"

namespace ormsight {

// Receiver kinds, compared byte for byte; any other text has no members.
inline constexpr std::string_view kReceiverManager = "manager";
inline constexpr std::string_view kReceiverRelatedManager = "related_manager";
inline constexpr std::string_view kReceiverQueryset = "queryset";
inline constexpr std::string_view kReceiverInstance = "instance";
inline constexpr std::string_view kReceiverModelClass = "model_class";

// One member as the queries return it and the surface index stores it. Field order is the
// order of its JSON form; absent values are written as null.
struct OrmMember {
  std::string name;
  std::string memberKind;  // method | field | relation | reverse_relation | manager | property | classmethod | staticmethod
  std::string modelLabel;
  std::string receiverKind;
  std::string detail;
  std::string source;  // "builtin", "project" or the field entry's source
  std::optional<std::string> returnKind;
  std::optional<std::string> returnModelLabel;
  std::optional<std::string> managerName;
  std::optional<std::string> filePath;
  std::optional<uint32_t> line;
  std::optional<uint32_t> column;
  std::optional<std::string> fieldKind;
  bool isRelation = false;
  std::optional<std::string> signature;

  bool operator==(const OrmMember&) const = default;
};

// ---- member records --------------------------------------------------------------------------

OrmMember memberFromBuiltinRow(const BuiltinMemberRow& row, std::string_view modelLabel,
                               std::string_view receiverKind);
// Always receiver kind "instance".
OrmMember memberFromFieldEntry(const FieldEntry& entry);
OrmMember memberFromModelMethod(const ModelMethod& method, std::string_view receiverKind);
// The default manager `objects` of a model class; `location` fills filePath, line and column
// (completion lists carry the model's location, resolution does not).
OrmMember defaultManagerMember(std::string_view modelLabel, const ModelCandidate* location);

// True for the method kinds that belong to the class rather than to an instance.
bool isClassLevelMethod(const ModelMethod& method);

// ---- member lists (the first member of a name wins) ------------------------------------------

// Methods to consider for a model. Any methods may be passed; only those whose modelLabel
// equals the model's label are used. Passing the model's own methods (see MethodsByModel)
// keeps the lists cheap on large workspaces.
using MethodRefs = std::span<const ModelMethod* const>;

// The 61 QuerySet members with receiver kind "queryset".
std::vector<OrmMember> querysetMembers(std::string_view modelLabel);
// The 61 QuerySet members and get_queryset, with the given receiver kind.
std::vector<OrmMember> managerMembers(std::string_view modelLabel, std::string_view receiverKind);
// The model's field entries (in the order given), its instance-level methods (in list order),
// then the built-in instance members.
std::vector<OrmMember> instanceMembers(std::string_view modelLabel, std::span<const FieldEntry* const> entries,
                                       MethodRefs methods);
// The default manager (at the candidate's location), then the model's class and static methods.
std::vector<OrmMember> modelClassMembers(const ModelCandidate& candidate, MethodRefs methods);

// Pointers to the elements of `methods` whose modelLabel is `modelLabel`, in list order.
std::vector<const ModelMethod*> methodsOfModel(const std::vector<ModelMethod>& methods,
                                               std::string_view modelLabel);

// The methods of one list grouped by model label, list order kept within a group, so that
// per-model lookups do not rescan the whole list. It stores positions, not pointers: `of`
// checks each position against the list it is given, so a stale index can only miss
// methods, never reach outside the list.
class MethodsByModel {
 public:
  explicit MethodsByModel(const std::vector<ModelMethod>& methods);
  std::vector<const ModelMethod*> of(const std::vector<ModelMethod>& methods,
                                     std::string_view modelLabel) const;

 private:
  std::unordered_map<std::string, std::vector<uint32_t>, TextHash, std::equal_to<>> groups_;
};

// ---- JSON ----------------------------------------------------------------------------------

// Appends one member record to `out` as a compact JSON object, keys in record order.
void appendOrmMemberJson(std::string& out, const OrmMember& member);

}  // namespace ormsight
