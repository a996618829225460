/*
 * Answers a completion request by splitting the typed prefix into completed segments and a partial
 * one, walking the completed ones through the model graph, and listing what may come next. The
 * walk ends in a mode that decides whether fields, operators, both or a failure are written. Items
 * are gathered as small Candidate records, sorted together by displayOrder and turned into JSON
 * last. Those records point into the graph, the text arena and the shared nested list, so all
 * three must live until the result is written. A state of the Django analysis is handed to its own
 * completion instead.
 */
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

// ---- which entries completion sees -------------------------------------------------------------

bool endsWith(std::string_view text, std::string_view suffix) {
  // The size test comes first because the subtraction is unsigned: with a shorter text it would
  // wrap, and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Django takes a related name ending in "+" as a request for no reverse relation, so such a name
// cannot be used in a path.
bool isHidden(const FieldEntry& e) { return endsWith(e.name, "+"); }

// Checks the label too, so callers may dereference relatedModelLabel once this holds.
bool isReverseToModel(const FieldEntry& e) {
  return e.relationDirection == RelationDirection::Reverse && e.relatedModelLabel;
}

// A model's field list as completion sees it: hidden entries never, and for loading methods no
// query-name entries (entries the loader marked as query names, and a reverse entry x beside a
// reverse entry x_set from the same model, where x is the query name and x_set the accessor).
class VisibleFields {
 public:
  // Gathers the models that a reverse x_set entry points to. Just loading methods need them, so
  // other methods skip the pass.
  VisibleFields(const std::vector<const FieldEntry*>* list, bool loading) : list_(list), loading_(loading) {
    if (!list_ || !loading_) return;
    for (const FieldEntry* e : *list_) {
      if (isReverseToModel(*e) && endsWith(e->name, "_set")) accessorTargets_.push_back(*e->relatedModelLabel);
    }
    // visible() runs a binary search on this list, which needs it sorted.
    std::sort(accessorTargets_.begin(), accessorTargets_.end());
  }

  // For a loading method with reverse entries book and book_set, both to shop.Book,
  // accessorTargets_ holds shop.Book: book is dropped and book_set stays. With other methods both
  // are visible.
  bool visible(const FieldEntry& e) const {
    if (isHidden(e)) return false;
    if (!loading_) return true;
    if (e.source == RecordSource::RelatedQueryAlias) return false;
    if (isReverseToModel(e) && !endsWith(e.name, "_set")) {
      return !std::binary_search(accessorTargets_.begin(), accessorTargets_.end(),
                                 std::string_view(*e.relatedModelLabel));
    }
    return true;
  }

  // The first visible entry called `name`.
  const FieldEntry* find(std::string_view name) const {
    if (!list_) return nullptr;
    for (const FieldEntry* e : *list_) {
      if (e->name == name && visible(*e)) return e;
    }
    return nullptr;
  }

  template <typename F>
  void forEach(F&& fn) const {
    if (!list_) return;
    for (const FieldEntry* e : *list_) {
      if (visible(*e)) fn(*e);
    }
  }

 private:
  // Not owned, and null for a model without a field list; find and forEach then act as if the list
  // were empty.
  const std::vector<const FieldEntry*>* list_;
  bool loading_;
  // Views into the labels of the graph's entries, so the graph must outlive this object.
  std::vector<std::string_view> accessorTargets_;
};

// Null says that the graph has no list for the model, which the caller keeps apart from an empty
// list.
const std::vector<const FieldEntry*>* fieldsOf(const ModelGraph& graph, std::string_view modelLabel) {
  auto it = graph.fieldsByModel.find(modelLabel);
  return it == graph.fieldsByModel.end() ? nullptr : &it->second;
}

// ---- the completion walk -----------------------------------------------------------------------

enum class Mode { Fields, FieldsAndOperators, OperatorsOfField, Failed };

// The mode tells which members count: the comment on each one names the modes in which it may be
// read.
struct Walk {
  Mode mode = Mode::Fields;
  std::string_view model;             // Fields, FieldsAndOperators
  const FieldEntry* field = nullptr;  // OperatorsOfField; the relation in FieldsAndOperators
  std::string_view reason;            // Failed
};

// Worked out once per request. loading and relationOnly change which two-level items exist and so
// belong to the cache key; lookupAccepting does not affect them.
struct MethodClass {
  bool lookupAccepting;
  bool relationOnly;
  bool loading;
};

// Resolves the completed segments one by one, looking one segment ahead to tell a field of the
// target from a lookup on the relation. With nothing completed it returns the starting model in
// Fields mode.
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
    // The filter is a temporary, but the entry it returns belongs to the graph and stays valid
    // after it.
    const FieldEntry* f = VisibleFields(fieldsOf(graph, current), mc.loading).find(completed[i]);
    if (!f) return fail("segment_not_found");
    const bool last = i + 1 == completed.size();
    // A plain field ends the walk even when more segments follow: created__year__ gives the
    // operators of created, and year is not examined.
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
    // The next segment is no field of the target, so for a lookup-accepting method it is taken as
    // a lookup on the relation: author__exact__ leads to the operators of author.
    if (!VisibleFields(fieldsOf(graph, target), mc.loading).find(completed[i + 1])) {
      if (!mc.lookupAccepting) return fail("segment_not_found");
      walk.mode = Mode::OperatorsOfField;
      walk.field = f;
      return walk;
    }
    // From Book with author, books and author completed, the second step leads back to Book, so
    // the walk stops there and offers Book's fields. visited holds the starting model from the
    // outset, which is why that return is noticed.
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
    // Compares with the room left instead of adding to used_. With 32760 of 32768 bytes used,
    // joining "name", "__" and "exact" needs 11 bytes but finds 8, so a new block is started and
    // the old remainder stays unused.
    if (blocks_.empty() || n > capacity_ - used_) {
      // A text longer than kBlock gets a block of exactly its own size.
      capacity_ = std::max(n, kBlock);
      // Growing the vector moves the owning pointers, not the characters, so earlier views keep
      // their addresses.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
      used_ = 0;
    }
    char* p = blocks_.back().get() + used_;
    std::copy(a.begin(), a.end(), p);
    std::copy(sep.begin(), sep.end(), p + a.size());
    std::copy(b.begin(), b.end(), p + a.size() + sep.size());
    used_ += n;
    return {p, n};
  }

 private:
  static constexpr size_t kBlock = 32 * 1024;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

// One item of the answer, small enough that sorting thousands of them stays cheap. An
// operator item needs no texts of its own: its model label and field path are those of the
// field entry it belongs to (a model's field list holds only entries of that model).
struct Candidate {
  enum class Kind : uint8_t { Field, Operator, Serialised };
  // Not owned: points into a field entry, the arena, the lookup vocabulary or a nested item.
  const char* nameData = nullptr;
  uint64_t foldedKey = 0;
  uint32_t nameSize = 0;
  uint32_t doubleUnderscores = 0;
  uint8_t group = 0;
  bool isRelation = false;
  Kind kind = Kind::Field;
  // One byte wide, so kLookupNames must not grow beyond 256 names.
  uint8_t op = 0;             // Operator: index into kLookupNames
  const void* item = nullptr;  // Field, Operator: the FieldEntry; Serialised: the NestedItem

  std::string_view name() const { return {nameData, nameSize}; }

  // Computes the sort keys once here, so that comparisons during the sort do not have to scan the
  // name again.
  static Candidate make(std::string_view name, uint8_t group, bool isRelation, Kind kind, const void* item) {
    Candidate c;
    c.nameData = name.data();
    c.nameSize = static_cast<uint32_t>(name.size());
    c.foldedKey = foldedPrefixKey(name);
    c.doubleUnderscores = static_cast<uint32_t>(countDoubleUnderscores(name));
    c.group = group;
    c.isRelation = isRelation;
    c.kind = kind;
    c.item = item;
    return c;
  }
  static Candidate field(const FieldEntry& e) {
    // An entry whose own kind is lookup_operator is grouped with the operators, though it is still
    // written as a field item.
    return make(e.name, itemGroup(e.fieldKind == "lookup_operator", e.name), e.isRelation, Kind::Field, &e);
  }
  static Candidate operatorItem(std::string_view name, const FieldEntry& f, size_t op) {
    // Group 1 puts operators after plain fields (0) and before two-level names (2).
    Candidate c = make(name, 1, false, Kind::Operator, &f);
    c.op = static_cast<uint8_t>(op);
    return c;
  }
  static Candidate serialised(const NestedItem& n) {
    Candidate c = make(n.name, n.group, n.isRelation, Kind::Serialised, &n);
    c.doubleUnderscores = n.doubleUnderscores;
    return c;
  }

  // An estimate used for reserving memory: exact for ready-made JSON, otherwise a guess that grows
  // with the name, 184 bytes for a name of 12. A wrong guess costs at most a reallocation or some
  // spare room.
  size_t sizeHint() const {
    return kind == Kind::Serialised ? static_cast<const NestedItem*>(item)->json.size() : 160 + 2 * nameSize;
  }
  void append(std::string& out) const {
    switch (kind) {
      case Kind::Field: {
        const auto* e = static_cast<const FieldEntry*>(item);
        appendFieldItem(out, *e, e->name);
        break;
      }
      case Kind::Operator: {
        const auto* f = static_cast<const FieldEntry*>(item);
        // name() is what is offered, perhaps title__exact, while the field path stays title and
        // the operator comes from the index.
        appendOperatorItem(out, name(), f->modelLabel, f->name, kLookupNames[op]);
        break;
      }
      case Kind::Serialised:
        out.append(static_cast<const NestedItem*>(item)->json);
        break;
    }
  }
};

// Group, "__" count, relations first, then the name with ASCII case folded.
bool displayOrder(const Candidate& a, const Candidate& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.doubleUnderscores != b.doubleUnderscores) return a.doubleUnderscores < b.doubleUnderscores;
  if (a.isRelation != b.isRelation) return a.isRelation;
  if (a.foldedKey != b.foldedKey) return a.foldedKey < b.foldedKey;
  // Equal keys mean that the first eight folded bytes agree, so the comparison starts at the
  // ninth. published and published_at share the key of "publishe"; the loop then sees "d" against
  // "d_at" and puts the shorter one first.
  return foldedLess(a.name(), b.name(), 8);
}

// An empty partial matches every lookup name. The index is kept so that the operator can be found
// again when the item is written.
void addOperatorCandidates(std::vector<Candidate>& out, const FieldEntry& f, std::string_view partial) {
  for (size_t i = 0; i < kLookupNames.size(); ++i) {
    if (kLookupNames[i].starts_with(partial)) out.push_back(Candidate::operatorItem(kLookupNames[i], f, i));
  }
}

// Every relation__field pair of a model, ordered by name, each name once.
std::shared_ptr<const NestedItemList> buildNestedItems(const ModelGraph& graph,
                                                       const VisibleFields& fields,
                                                       const MethodClass& mc) {
  // One filter per target model, since building it may scan and sort; several relations to the
  // same model share it.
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
      // The JSON is made here once and stored with the item, so later completions just copy it.
      // The name must be complete by now, as it serves as the field path too.
      appendFieldItem(item.json, e, item.name);
      item.group = itemGroup(e.fieldKind == "lookup_operator", item.name);
      item.doubleUnderscores = static_cast<uint32_t>(countDoubleUnderscores(item.name));
      item.isRelation = e.isRelation;
      list->push_back(std::move(item));
    });
  });
  // unique removes adjacent duplicates only, so equal names must first be brought together. The
  // stable sort leaves the pair met first in front, and that is the one kept. This is plain byte
  // order; display order is applied per request.
  std::stable_sort(list->begin(), list->end(),
                   [](const NestedItem& a, const NestedItem& b) { return a.name < b.name; });
  list->erase(std::unique(list->begin(), list->end(),
                          [](const NestedItem& a, const NestedItem& b) { return a.name == b.name; }),
              list->end());
  return list;
}

// Leaves out currentModelLabel when none is given, as for the operators of a plain field, where no
// model's fields are listed.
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

// Has the same outer keys as a successful result plus a reason, so a reader finds items and
// truncated either way.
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
  // "author__na" gives the completed segment author and the partial na; "author__" gives author
  // and an empty partial, which matches everything. Empty pieces are skipped. Without a trailing
  // separator at least one piece is needed for size() - 1 and back().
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
    std::stable_sort(items.begin(), items.end(), displayOrder);
    return writeResult(items, std::nullopt);
  }

  // A model unknown to the graph still resolves: it has no field items, and the null list keeps
  // the nested step below from building or caching anything.
  const std::vector<const FieldEntry*>* list = fieldsOf(graph, walk.model);
  const VisibleFields fields(list, mc.loading);

  // relation__field paths, built once per model and method class.
  std::shared_ptr<const NestedItemList> nested;
  // After three completed segments the two-level paths are no longer offered; with two they still
  // are.
  if (completed.size() < 3 && list != nullptr) {
    const NestedCacheKey key{walk.model, mc.loading, mc.relationOnly};
    NestedCompletionCache::Found found = cache.find(key);
    if (!found.poisoned) {
      // The list is built without regard to partial, which is not part of the key, so it serves
      // later prefixes too. Holding the shared pointer keeps the items alive while candidates
      // point into them.
      nested = found.list ? std::move(found.list) : cache.store(key, buildNestedItems(graph, fields, mc));
    }
  }

  // Field items.
  const bool combine = mc.lookupAccepting && (completed.empty() || !partial.empty());
  // Reserves the upper bound: each field with all its operator names when combining, every nested
  // item, and one set of operators for the relation.
  items.reserve((list ? list->size() : 0) * (combine ? 1 + kLookupNames.size() : 1) +
                (nested ? nested->size() : 0) + kLookupNames.size());
  fields.forEach([&](const FieldEntry& e) {
    if (!e.name.starts_with(partial)) return;
    if (mc.relationOnly && !e.isRelation) return;
    items.push_back(Candidate::field(e));
  });
  // Marks where the field items end; the combinations appended next are built from this range and
  // tidied apart from it.
  const size_t fieldItemCount = items.size();

  // name__operator combinations, once the user has typed into a segment after a relation
  // (right after "author__" they would only bury the target's fields).
  TextArena arena;
  if (combine) {
    for (size_t i = 0; i < fieldItemCount; ++i) {
      // Refers to the graph's entry, not to the candidate, so it stays valid if push_back moves
      // the vector.
      const auto& e = *static_cast<const FieldEntry*>(items[i].item);
      for (size_t op = 0; op < kLookupNames.size(); ++op) {
        items.push_back(Candidate::operatorItem(arena.join(e.name, "__", kLookupNames[op]), e, op));
      }
    }
    // Taken after the last push_back, which could have invalidated it. Field entries sharing a
    // name would repeat every combination, so duplicates go and the first one stays; the field
    // items before this point are left as they are.
    const auto begin = items.begin() + static_cast<std::ptrdiff_t>(fieldItemCount);
    std::stable_sort(begin, items.end(), [](const Candidate& a, const Candidate& b) { return a.name() < b.name(); });
    items.erase(std::unique(begin, items.end(),
                            [](const Candidate& a, const Candidate& b) { return a.name() == b.name(); }),
                items.end());
  }

  if (nested) {
    for (const NestedItem& item : *nested) {
      // The partial is matched against the whole relation__field name, so "au" brings up
      // author__name.
      if (std::string_view(item.name).starts_with(partial)) items.push_back(Candidate::serialised(item));
    }
  }

  // After "author__" the relation itself may also take a lookup, so its operators join the
  // target's fields.
  if (walk.mode == Mode::FieldsAndOperators) addOperatorCandidates(items, *walk.field, partial);

  // One sort over all kinds of item gives the final order; being stable, it keeps the order of
  // insertion for names that compare equal.
  std::stable_sort(items.begin(), items.end(), displayOrder);
  return writeResult(items, walk.model);
}

std::string listLookupPathCompletions(const engine::NativeState& state, std::string_view modelLabel,
                                      std::string_view prefix, std::string_view method) {
  // The Django branch must come first, and it does not touch the completion cache.
  if (state.isDjango()) return listDjangoLookupPathCompletions(state, modelLabel, prefix, method);
  return listLookupPathCompletions(state.graph, modelLabel, prefix, method, lookupCompletionCacheOf(state));
}

}  // namespace ormsight::lookup_paths
