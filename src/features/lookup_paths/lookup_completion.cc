#include "features/lookup_paths/lookup_completion.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "features/lookup_paths/completion_items.h"
#include "features/lookup_paths/lookup_vocabulary.h"
#include "support/json_writer.h"

namespace ormsight::lookup_paths {

namespace {

// ---- cache clearing --------------------------------------------------------------------------

// The clear operation is entered into the engine's registry by this file's load-time
// initializer, which runs whenever this file is linked, that is whenever the completion query
// can fill the cache; the query calls it as well, so the registration cannot be missed by an
// unusual link or initialization order. Either way it happens exactly once.
bool ensureCacheClearRegistered() {
  static const bool registered = [] {
    engine::registerCacheClear(engine::StateCache::LookupCompletion, &clearLookupCompletionCache);
    return true;
  }();
  return registered;
}

[[maybe_unused]] const bool kCacheClearRegisteredAtLoad = ensureCacheClearRegistered();

// ---- which entries completion sees -------------------------------------------------------------

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isHidden(const FieldEntry& e) { return endsWith(e.name, "+"); }

bool isReverseToModel(const FieldEntry& e) {
  return e.relationDirection && *e.relationDirection == "reverse" && e.relatedModelLabel;
}

// A model's field list as completion sees it: hidden entries never, and for loading methods no
// query-name entries (entries the loader marked as query names, and a reverse entry x beside a
// reverse entry x_set from the same model, where x is the query name and x_set the accessor).
class VisibleFields {
 public:
  VisibleFields(const std::vector<FieldEntry>* list, bool loading) : list_(list), loading_(loading) {
    if (!list_ || !loading_) return;
    for (const FieldEntry& e : *list_) {
      if (isReverseToModel(e) && endsWith(e.name, "_set")) accessorTargets_.push_back(*e.relatedModelLabel);
    }
    std::sort(accessorTargets_.begin(), accessorTargets_.end());
  }

  bool visible(const FieldEntry& e) const {
    if (isHidden(e)) return false;
    if (!loading_) return true;
    if (e.source == "related_query_alias") return false;
    if (isReverseToModel(e) && !endsWith(e.name, "_set")) {
      return !std::binary_search(accessorTargets_.begin(), accessorTargets_.end(),
                                 std::string_view(*e.relatedModelLabel));
    }
    return true;
  }

  // The first visible entry called `name`.
  const FieldEntry* find(std::string_view name) const {
    if (!list_) return nullptr;
    for (const FieldEntry& e : *list_) {
      if (e.name == name && visible(e)) return &e;
    }
    return nullptr;
  }

  template <typename F>
  void forEach(F&& fn) const {
    if (!list_) return;
    for (const FieldEntry& e : *list_) {
      if (visible(e)) fn(e);
    }
  }

 private:
  const std::vector<FieldEntry>* list_;
  bool loading_;
  std::vector<std::string_view> accessorTargets_;
};

const std::vector<FieldEntry>* fieldsOf(const ModelGraph& graph, std::string_view modelLabel) {
  auto it = graph.fieldsByModel.find(modelLabel);
  return it == graph.fieldsByModel.end() ? nullptr : &it->second;
}

// ---- the completion walk -----------------------------------------------------------------------

enum class Mode { Fields, FieldsAndOperators, OperatorsOfField, Failed };

struct Walk {
  Mode mode = Mode::Fields;
  std::string_view model;             // Fields, FieldsAndOperators
  const FieldEntry* field = nullptr;  // OperatorsOfField; the relation in FieldsAndOperators
  std::string_view reason;            // Failed
};

struct MethodClass {
  bool lookupAccepting;
  bool relationOnly;
  bool loading;
};

Walk walkCompleted(const ModelGraph& graph, std::string_view modelLabel,
                   const std::vector<std::string_view>& completed, const MethodClass& mc) {
  Walk walk;
  walk.model = modelLabel;
  std::vector<std::string_view> visited{modelLabel};
  std::string_view current = modelLabel;
  auto fail = [&](std::string_view reason) {
    walk.mode = Mode::Failed;
    walk.reason = reason;
    return walk;
  };
  for (size_t i = 0; i < completed.size(); ++i) {
    const FieldEntry* f = VisibleFields(fieldsOf(graph, current), mc.loading).find(completed[i]);
    if (!f) return fail("segment_not_found");
    const bool last = i + 1 == completed.size();
    if (!f->leadsToModel()) {
      if (!mc.lookupAccepting) return fail("non_relation_intermediate");
      walk.mode = Mode::OperatorsOfField;
      walk.field = f;
      return walk;
    }
    const std::string_view target = *f->relatedModelLabel;
    if (last) {
      walk.mode = mc.lookupAccepting ? Mode::FieldsAndOperators : Mode::Fields;
      walk.model = target;
      walk.field = f;
      return walk;
    }
    if (!VisibleFields(fieldsOf(graph, target), mc.loading).find(completed[i + 1])) {
      if (!mc.lookupAccepting) return fail("segment_not_found");
      walk.mode = Mode::OperatorsOfField;
      walk.field = f;
      return walk;
    }
    if (std::find(visited.begin(), visited.end(), target) != visited.end()) {
      // Going round a cycle again would offer nothing new: stop at the model re-entered.
      walk.mode = Mode::Fields;
      walk.model = target;
      return walk;
    }
    visited.push_back(target);
    current = target;
  }
  walk.mode = Mode::Fields;
  walk.model = current;
  return walk;
}

// ---- candidates --------------------------------------------------------------------------------

// Texts made during one completion (name__operator names). Blocks never move, so views into
// them stay valid until the arena dies.
class TextArena {
 public:
  std::string_view join(std::string_view a, std::string_view sep, std::string_view b) {
    const size_t n = a.size() + sep.size() + b.size();
    if (n > kBlock - used_ || blocks_.empty()) {
      blocks_.push_back(std::make_unique<char[]>(std::max(n, kBlock)));
      used_ = 0;
    }
    char* p = blocks_.back().get() + used_;
    std::copy(a.begin(), a.end(), p);
    std::copy(sep.begin(), sep.end(), p + a.size());
    std::copy(b.begin(), b.end(), p + a.size() + sep.size());
    used_ = n > kBlock ? kBlock : used_ + n;
    return {p, n};
  }

 private:
  static constexpr size_t kBlock = 16 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
};

struct Candidate {
  enum class Kind : uint8_t { Field, Operator, Serialised };
  ItemOrder order;
  Kind kind = Kind::Field;
  const FieldEntry* entry = nullptr;  // Field
  std::string_view modelLabel;        // Operator
  std::string_view fieldPath;         // Operator
  std::string_view op;                // Operator
  std::string_view json;              // Serialised

  static Candidate field(const FieldEntry& e) {
    Candidate c;
    c.order = {itemGroup(e.fieldKind == "lookup_operator", e.name),
               static_cast<uint32_t>(countDoubleUnderscores(e.name)), e.isRelation, e.name};
    c.entry = &e;
    return c;
  }
  static Candidate operatorItem(std::string_view name, std::string_view modelLabel,
                                std::string_view fieldPath, std::string_view op) {
    Candidate c;
    c.order = {1, static_cast<uint32_t>(countDoubleUnderscores(name)), false, name};
    c.kind = Kind::Operator;
    c.modelLabel = modelLabel;
    c.fieldPath = fieldPath;
    c.op = op;
    return c;
  }
  static Candidate serialised(const NestedItem& item) {
    Candidate c;
    c.order = {item.group, item.doubleUnderscores, item.isRelation, item.name};
    c.kind = Kind::Serialised;
    c.json = item.json;
    return c;
  }

  size_t sizeHint() const { return kind == Kind::Serialised ? json.size() : 192; }
  void append(std::string& out) const {
    switch (kind) {
      case Kind::Field:
        appendFieldItem(out, *entry, entry->name);
        break;
      case Kind::Operator:
        appendOperatorItem(out, order.name, modelLabel, fieldPath, op);
        break;
      case Kind::Serialised:
        out.append(json);
        break;
    }
  }
};

void addOperatorCandidates(std::vector<Candidate>& out, const FieldEntry& f, std::string_view partial) {
  for (std::string_view op : kLookupNames) {
    if (op.starts_with(partial)) out.push_back(Candidate::operatorItem(op, f.modelLabel, f.name, op));
  }
}

// Every relation__field pair of a model, ordered by name, each name once.
std::shared_ptr<const NestedItemList> buildNestedItems(const ModelGraph& graph,
                                                       const VisibleFields& fields,
                                                       const MethodClass& mc) {
  std::map<std::string_view, VisibleFields> targets;
  auto list = std::make_shared<NestedItemList>();
  fields.forEach([&](const FieldEntry& relation) {
    if (!relation.leadsToModel()) return;
    const std::string_view targetLabel = *relation.relatedModelLabel;
    auto it = targets.find(targetLabel);
    if (it == targets.end()) {
      it = targets.emplace(targetLabel, VisibleFields(fieldsOf(graph, targetLabel), mc.loading)).first;
    }
    it->second.forEach([&](const FieldEntry& e) {
      if (mc.relationOnly && !e.isRelation) return;
      NestedItem item;
      item.name.reserve(relation.name.size() + 2 + e.name.size());
      item.name.append(relation.name).append("__").append(e.name);
      appendFieldItem(item.json, e, item.name);
      item.group = itemGroup(e.fieldKind == "lookup_operator", item.name);
      item.doubleUnderscores = static_cast<uint32_t>(countDoubleUnderscores(item.name));
      item.isRelation = e.isRelation;
      list->push_back(std::move(item));
    });
  });
  std::stable_sort(list->begin(), list->end(),
                   [](const NestedItem& a, const NestedItem& b) { return a.name < b.name; });
  list->erase(std::unique(list->begin(), list->end(),
                          [](const NestedItem& a, const NestedItem& b) { return a.name == b.name; }),
              list->end());
  return list;
}

std::string writeResult(const std::vector<Candidate>& items, std::optional<std::string_view> currentModelLabel) {
  size_t size = 64 + (currentModelLabel ? currentModelLabel->size() : 0);
  for (const Candidate& c : items) size += c.sizeHint() + 1;
  std::string out;
  out.reserve(size);
  out.append("{\"items\":[");
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out.push_back(',');
    items[i].append(out);
  }
  out.append("],\"resolved\":true");
  if (currentModelLabel) {
    out.append(",\"currentModelLabel\":");
    JsonWriter::appendString(out, *currentModelLabel);
  }
  out.append(",\"truncated\":false}");
  return out;
}

std::string writeFailure(std::string_view reason) {
  std::string out = "{\"items\":[],\"resolved\":false,\"reason\":";
  JsonWriter::appendString(out, reason);
  out.append(",\"truncated\":false}");
  return out;
}

}  // namespace

std::string listLookupPathCompletions(const ModelGraph& graph, std::string_view modelLabel,
                                      std::string_view prefix, std::string_view method,
                                      NestedCompletionCache& cache) {
  const MethodClass mc{isLookupAcceptingMethod(method), isRelationOnlyMethod(method),
                       isLoadingMethod(method)};

  // Completed segments and the segment being typed.
  const std::string_view normalised = normaliseLookupPath(prefix, method);
  const std::vector<std::string_view> pieces = splitLookupPieces(normalised);
  std::vector<std::string_view> completed;
  std::string_view partial;
  const bool endsWithSeparator = normalised.size() >= 2 && normalised.ends_with("__");
  const size_t completedPieces = endsWithSeparator ? pieces.size() : pieces.size() - 1;
  for (size_t i = 0; i < completedPieces; ++i) {
    if (!pieces[i].empty()) completed.push_back(pieces[i]);
  }
  if (!endsWithSeparator) partial = pieces.back();

  const Walk walk = walkCompleted(graph, modelLabel, completed, mc);
  if (walk.mode == Mode::Failed) return writeFailure(walk.reason);

  std::vector<Candidate> items;
  if (walk.mode == Mode::OperatorsOfField) {
    addOperatorCandidates(items, *walk.field, partial);
    std::stable_sort(items.begin(), items.end(),
                     [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
    return writeResult(items, std::nullopt);
  }

  const std::vector<FieldEntry>* list = fieldsOf(graph, walk.model);
  const VisibleFields fields(list, mc.loading);

  // Field items.
  fields.forEach([&](const FieldEntry& e) {
    if (!e.name.starts_with(partial)) return;
    if (mc.relationOnly && !e.isRelation) return;
    items.push_back(Candidate::field(e));
  });
  const size_t fieldItemCount = items.size();

  // name__operator combinations, once the user has typed into a segment after a relation
  // (right after "author__" they would only bury the target's fields).
  TextArena arena;
  if (mc.lookupAccepting && (completed.empty() || !partial.empty())) {
    std::vector<Candidate> combined;
    combined.reserve(fieldItemCount * kLookupNames.size());
    for (size_t i = 0; i < fieldItemCount; ++i) {
      const FieldEntry& e = *items[i].entry;
      for (std::string_view op : kLookupNames) {
        combined.push_back(Candidate::operatorItem(arena.join(e.name, "__", op), walk.model, e.name, op));
      }
    }
    std::stable_sort(combined.begin(), combined.end(),
                     [](const Candidate& a, const Candidate& b) { return a.order.name < b.order.name; });
    auto end = std::unique(combined.begin(), combined.end(), [](const Candidate& a, const Candidate& b) {
      return a.order.name == b.order.name;
    });
    items.insert(items.end(), combined.begin(), end);
  }

  // relation__field paths, built once per model and method class.
  std::shared_ptr<const NestedItemList> nested;
  if (completed.size() < 3 && list != nullptr) {
    ensureCacheClearRegistered();
    const NestedCacheKey key{walk.model, mc.loading, mc.relationOnly};
    NestedCompletionCache::Found found = cache.find(key);
    if (!found.poisoned) {
      nested = found.list ? std::move(found.list) : cache.store(key, buildNestedItems(graph, fields, mc));
    }
  }
  if (nested) {
    for (const NestedItem& item : *nested) {
      if (std::string_view(item.name).starts_with(partial)) items.push_back(Candidate::serialised(item));
    }
  }

  if (walk.mode == Mode::FieldsAndOperators) addOperatorCandidates(items, *walk.field, partial);

  std::stable_sort(items.begin(), items.end(),
                   [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
  return writeResult(items, walk.model);
}

std::string listLookupPathCompletions(const engine::NativeState& state, std::string_view modelLabel,
                                      std::string_view prefix, std::string_view method) {
  return listLookupPathCompletions(state.graph, modelLabel, prefix, method, lookupCompletionCache());
}

}  // namespace ormsight::lookup_paths
