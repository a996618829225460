/*
 * Answers the two member queries, resolving one name and listing completions, as records or as
 * JSON. A state with a django analysis goes through djangoMembers for both; otherwise the answer
 * comes from the catalogue, the field graph and the static index. In that second path resolving
 * searches the sources directly while listing builds the whole list, so both must keep the same
 * precedence of fields, methods and built-in members. No function here takes the state lock: the
 * caller must hold its shared side.
 */
#include "features/orm_members_query.h"

#include <memory>
#include <unordered_map>

#include "features/orm_members_django.h"
#include "features/unicode_whitespace.h"
#include "support/json_writer.h"

namespace ormsight {

namespace {

using engine::NativeState;

// Per-state lookups that the flat lists of the static index do not offer: a model's methods
// and its first candidate. Without them every instance or model-class query would scan all
// methods and candidates of the workspace. Derived data of the state: built on its first
// member query, freed with it, rebuilt after a merge.
struct StateLookups {
  explicit StateLookups(const NativeState& s) : methods(s.index.methods) {}

  MethodsByModel methods;
  // Holds a position instead of a pointer, so that firstCandidate can check it against the current
  // list before use.
  std::unordered_map<std::string_view, uint32_t> firstCandidate;  // views into `candidateLabels`
  // Owns the text the map keys point to, so neither this vector nor its strings may change once
  // the map is filled. Copying the whole struct would leave the copy's keys pointing into the
  // original.
  std::vector<std::string> candidateLabels;
};

// All labels are stored before the first key is made. Growing the vector afterwards could move
// short strings, whose characters lie inside the string object, and break the views.
std::shared_ptr<const StateLookups> buildLookups(const NativeState& s) {
  auto lookups = std::make_shared<StateLookups>(s);
  const auto& candidates = s.index.modelCandidates;
  lookups->candidateLabels.reserve(candidates.size());
  for (const ModelCandidate& c : candidates) lookups->candidateLabels.push_back(c.label);
  lookups->firstCandidate.reserve(candidates.size());
  // emplace leaves an existing key alone, so with a label at positions 3 and 8 the map keeps 3.
  // The bound keeps the cast to 32 bits exact.
  for (size_t i = 0; i < candidates.size() && i <= UINT32_MAX; ++i)
    lookups->firstCandidate.emplace(lookups->candidateLabels[i], static_cast<uint32_t>(i));
  return lookups;
}

// Called with the shared side of the state lock held.
std::shared_ptr<const StateLookups> lookupsFor(const NativeState& s) {
  return s.derived.get<const StateLookups>([&] { return buildLookups(s); });
}

// The temporary lookups object lives until the end of the full expression, which covers the call
// to `of`.
std::vector<const ModelMethod*> methodsOf(const NativeState& s, std::string_view modelLabel) {
  return lookupsFor(s)->methods.of(s.index.methods, modelLabel);
}

// Position and label are both checked again, so lookups that no longer fit the list give null and
// not another model's candidate.
const ModelCandidate* firstCandidate(const NativeState& s, std::string_view modelLabel) {
  auto lookups = lookupsFor(s);
  auto it = lookups->firstCandidate.find(modelLabel);
  if (it == lookups->firstCandidate.end() || it->second >= s.index.modelCandidates.size()) return nullptr;
  const ModelCandidate& c = s.index.modelCandidates[it->second];
  return c.label == modelLabel ? &c : nullptr;
}

// A view of the graph's own list, valid only while the state is unchanged; a model without fields
// gives an empty span.
std::span<const FieldEntry* const> fieldsOf(const NativeState& s, std::string_view modelLabel) {
  auto it = s.graph.fieldsByModel.find(modelLabel);
  if (it == s.graph.fieldsByModel.end()) return {};
  return it->second;
}

// The result points into the catalogue, which is never freed, so it may outlive the call.
const BuiltinMemberRow* findRow(std::span<const BuiltinMemberRow> rows, std::string_view name) {
  for (const BuiltinMemberRow& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

// The two kinds that offer get_queryset on top of the QuerySet members.
bool isManagerKind(std::string_view receiverKind) {
  return receiverKind == kReceiverManager || receiverKind == kReceiverRelatedManager;
}

}  // namespace

// Gives no value for an unknown receiver kind or a name the receiver lacks.
std::optional<OrmMember> resolveOrmMember(const NativeState& s, std::string_view modelLabel,
                                          std::string_view receiverKind, std::string_view memberName,
                                          std::optional<std::string_view> managerName) {
  if (s.isDjango()) {
    // Builds the full list and picks from it, so resolving and listing cannot disagree. The loop
    // keeps the returned vector alive, and the match is moved out of it.
    for (OrmMember& m : djangoMembers(s, modelLabel, receiverKind, managerName)) {
      if (m.name == memberName) return std::move(m);
    }
    return std::nullopt;
  }
  if (receiverKind == kReceiverQueryset || isManagerKind(receiverKind)) {
    const BuiltinMemberRow* row = findRow(querysetRows(), memberName);
    // get_queryset lies outside querysetRows(), so it needs its own test; on a "queryset" receiver
    // the name stays unresolved.
    if (!row && isManagerKind(receiverKind) && memberName == getQuerysetRow().name) row = &getQuerysetRow();
    if (!row) return std::nullopt;
    return memberFromBuiltinRow(*row, modelLabel, receiverKind);
  }
  if (receiverKind == kReceiverInstance) {
    // Fields, then instance-level methods, then built-in rows: the order instanceMembers uses,
    // where the first of a name wins. A model's own `save` is therefore found before the built-in
    // one.
    for (const FieldEntry* entry : fieldsOf(s, modelLabel))
      if (entry->name == memberName) return memberFromFieldEntry(*entry);
    for (const ModelMethod* method : methodsOf(s, modelLabel))
      if (method->name == memberName && !isClassLevelMethod(*method))
        return memberFromModelMethod(*method, kReceiverInstance);
    if (const BuiltinMemberRow* row = findRow(instanceRows(), memberName))
      return memberFromBuiltinRow(*row, modelLabel, kReceiverInstance);
    return std::nullopt;
  }
  if (receiverKind == kReceiverModelClass) {
    // Answered without looking the model up, and without a location, as resolution does not carry
    // one.
    if (memberName == "objects") return defaultManagerMember(modelLabel, nullptr);
    for (const ModelMethod* method : methodsOf(s, modelLabel))
      if (method->name == memberName && isClassLevelMethod(*method))
        return memberFromModelMethod(*method, kReceiverModelClass);
  }
  return std::nullopt;
}

// The prefix is applied last, to the finished list, so it works alike for every receiver kind and
// keeps the order.
std::vector<OrmMember> listOrmMemberCompletions(const NativeState& s, std::string_view modelLabel,
                                                std::string_view receiverKind,
                                                std::optional<std::string_view> prefix,
                                                std::optional<std::string_view> managerName) {
  std::vector<OrmMember> members;
  if (s.isDjango()) {
    members = djangoMembers(s, modelLabel, receiverKind, managerName);
  } else if (receiverKind == kReceiverQueryset || isManagerKind(receiverKind)) {
    members = receiverKind == kReceiverQueryset ? querysetMembers(modelLabel)
                                                : managerMembers(modelLabel, receiverKind);
    if (managerName)
      for (OrmMember& m : members) m.managerName = std::string(*managerName);
  } else if (receiverKind == kReceiverInstance) {
    const auto methods = methodsOf(s, modelLabel);
    members = instanceMembers(modelLabel, fieldsOf(s, modelLabel), methods);
  } else if (receiverKind == kReceiverModelClass) {
    // Without a candidate the list stays empty, class methods included, because modelClassMembers
    // needs the candidate's label and location.
    if (const ModelCandidate* candidate = firstCandidate(s, modelLabel)) {
      const auto methods = methodsOf(s, modelLabel);
      members = modelClassMembers(*candidate, methods);
    }
  }
  // A missing prefix and one of only white space both end up empty and leave the list unfiltered.
  const std::string_view trimmed = prefix ? trimUnicodeWhiteSpace(*prefix) : std::string_view();
  if (!trimmed.empty()) {
    // Matching is exact in case: `ord` keeps `order_by`, `Ord` does not.
    std::erase_if(members, [&](const OrmMember& m) { return !std::string_view(m.name).starts_with(trimmed); });
  }
  return members;
}

// An unresolved member becomes the JSON literal null, so the result is valid JSON either way.
std::string resolveOrmMemberJson(const NativeState& s, std::string_view modelLabel,
                                 std::string_view receiverKind, std::string_view memberName,
                                 std::optional<std::string_view> managerName) {
  std::optional<OrmMember> member = resolveOrmMember(s, modelLabel, receiverKind, memberName, managerName);
  if (!member) return "null";
  std::string out;
  out.reserve(512);
  appendOrmMemberJson(out, *member);
  return out;
}

// "resolved" is written as true even when "items" is empty. "managerName" appears only if one was
// passed, and "complete" only when it is false, so readers must treat both keys as optional.
std::string listOrmMemberCompletionsJson(const NativeState& s, std::string_view modelLabel,
                                         std::string_view receiverKind, std::optional<std::string_view> prefix,
                                         std::optional<std::string_view> managerName) {
  const std::vector<OrmMember> items = listOrmMemberCompletions(s, modelLabel, receiverKind, prefix, managerName);
  std::string out;
  // An estimate that saves reallocations, not a limit: 61 items reserve 128 + 61 * 420 = 25748
  // bytes.
  out.reserve(128 + items.size() * 420);
  out.append(R"({"items":[)");
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    appendOrmMemberJson(out, items[i]);
  }
  out.append(R"(],"resolved":true,"receiverKind":)");
  // Receiver kind and label are the caller's text, so they go through appendString, which writes
  // them as JSON strings; the literals around them add no quotes.
  JsonWriter::appendString(out, receiverKind);
  out.append(R"(,"modelLabel":)");
  JsonWriter::appendString(out, modelLabel);
  if (managerName) {
    out.append(R"(,"managerName":)");
    JsonWriter::appendString(out, *managerName);
  }
  // Only the django analysis knows when a receiver's members are an open set.
  if (s.isDjango() && djangoMembersOpen(s, modelLabel, receiverKind, managerName)) out.append(R"(,"complete":false)");
  out.push_back('}');
  return out;
}

}  // namespace ormsight
