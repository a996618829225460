/*
 * Builds the member list of a receiver from the django analysis, and tells whether that list can
 * be taken as complete. djangoMembers collects project members first, adds built-in ones behind
 * them, and ends by dropping repeated names, so the order of collection decides which definition
 * wins. Both public functions choose the manager through managerOf and must treat a related
 * manager alike, or the list and the completeness answer would speak of different managers. They
 * use state.django without a check, so a caller must first know that the state has a django
 * analysis.
 */
#include "features/orm_members_django.h"

#include <string>
#include <unordered_set>

#include "engine/django_state.h"

namespace ormsight {

namespace {

// Without a name, picks the manager marked as default, or the first one if none is marked. A name
// that matches nothing gives null and never falls back to the default; a model without managers
// gives null too.
const django::DjangoManager* managerOf(const django::DjangoModel& m, std::optional<std::string_view> name) {
  // Model._default_manager is the default manager under another name.
  if (name && *name == "_default_manager") name.reset();
  for (const django::DjangoManager& manager : m.managers) {
    if (name ? manager.name == *name : manager.isDefault) return &manager;
  }
  if (!name && !m.managers.empty()) return &m.managers.front();
  return nullptr;
}

// Cuts a docstring to its summary: "Active books.\nSorted by title." gives "Active books." Text
// without a line break comes back whole.
std::string firstLine(const std::string& text) {
  size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

// Makes the record of a method found on the manager's or queryset's classes. The return kind stays
// unset, as nothing here derives one.
OrmMember customMethod(const django::DjangoMethod& method, std::string_view modelLabel, std::string_view receiverKind,
                       const django::DjangoManager& manager) {
  OrmMember m;
  m.name = method.name;
  // "async_method" is folded into "method", since the member record has no kind of its own for it;
  // other kinds pass through unchanged.
  m.memberKind = method.kind == "method" || method.kind == "async_method" ? "method" : method.kind;
  m.modelLabel = modelLabel;
  m.receiverKind = receiverKind;
  m.detail = method.docstring.empty() ? "Defined on " + method.declaredIn : firstLine(method.docstring);
  m.source = "project";
  m.managerName = manager.name;
  // Line and column mean nothing without a file, so the three are set together or left absent.
  if (!method.filePath.empty()) {
    m.filePath = method.filePath;
    m.line = method.line;
    m.column = method.column;
  }
  m.signature = method.signature;
  return m;
}

// A method of the manager's queryset class rather than of the manager itself: the queryset
// receiver has only these.
bool onQuerySet(const django::DjangoMethod& method, const django::DjangoManager& manager) {
  // With no queryset class this is false for every method, and a queryset receiver then lists
  // built-in members alone.
  return !manager.querySetClass.empty() && method.declaredIn != manager.managerClass;
}

// Starts from the `objects` record and renames it. Only the stock manager named `objects` keeps
// that record's detail and source; a manager `published` of class `blog.PublishedManager` on
// `blog.Post` reads "blog.PublishedManager of blog.Post" and counts as "project".
OrmMember managerMember(const django::DjangoManager& manager, std::string_view modelLabel, const ModelCandidate* at) {
  OrmMember m = defaultManagerMember(modelLabel, at);
  m.name = manager.name;
  m.managerName = manager.name;
  if (manager.name != "objects" || manager.managerClass != "django.db.models.Manager") {
    m.detail = manager.managerClass + " of " + std::string(modelLabel);
    m.source = "project";
  }
  return m;
}

}  // namespace

bool djangoMembersOpen(const engine::NativeState& state, std::string_view modelLabel, std::string_view receiverKind,
                       std::optional<std::string_view> managerName) {
  // An unknown model is reported as closed, although djangoMembers lists nothing for it.
  const django::DjangoModel* model = state.django->model(modelLabel);
  if (!model) return false;
  if (model->fieldSet == django::NameSet::Open) return true;  // a base that is not found may define anything
  if (receiverKind == kReceiverInstance || receiverKind == kReceiverModelClass) {
    return model->managerSet == django::NameSet::Open;
  }
  if (receiverKind == kReceiverManager || receiverKind == kReceiverQueryset || receiverKind == kReceiverRelatedManager) {
    // A related manager ignores managerName, as in djangoMembers, because it derives from the
    // default manager.
    const bool byDefault = receiverKind == kReceiverRelatedManager || !managerName || *managerName == "_default_manager";
    const django::DjangoManager* manager = managerOf(*model, byDefault ? std::nullopt : managerName);
    // No manager found counts as open: the name asked for may exist where the analysis could not
    // see it.
    if (!manager || manager->memberSet == django::NameSet::Open) return true;
    if (model->managerSet == django::NameSet::Open) {
      // An assignment of unknown kind may be a manager: it may come first (the default) or
      // stand in the place of the `objects` Django adds when none is declared. A manager
      // declared under its own name with a known class is still known.
      return byDefault || (manager->name == "objects" && manager->managerClass == "django.db.models.Manager");
    }
  }
  return false;
}

// Custom methods go in before built-in ones, so a project's own `filter` hides the catalogue's. An
// unknown model or receiver kind gives an empty list.
std::vector<OrmMember> djangoMembers(const engine::NativeState& state, std::string_view modelLabel,
                                     std::string_view receiverKind, std::optional<std::string_view> managerName) {
  std::vector<OrmMember> out;
  const django::DjangoModel* model = state.django->model(modelLabel);
  if (!model) return out;
  auto fields = state.graph.fieldsByModel.find(modelLabel);
  // Labels can repeat among the candidates; the first one is used. It stays null when none
  // matches, and the model class branch then lists managers only.
  const ModelCandidate* candidate = nullptr;
  for (const ModelCandidate& c : state.index.modelCandidates) {
    if (c.label == modelLabel) {
      candidate = &c;
      break;
    }
  }

  if (receiverKind == kReceiverManager || receiverKind == kReceiverQueryset || receiverKind == kReceiverRelatedManager) {
    // A related manager is a subclass of the related model's default manager.
    const django::DjangoManager* manager =
        managerOf(*model, receiverKind == kReceiverRelatedManager ? std::nullopt : managerName);
    if (manager) {
      for (const django::DjangoMethod& method : manager->methods) {
        if (receiverKind == kReceiverQueryset && !onQuerySet(method, *manager)) continue;
        out.push_back(customMethod(method, modelLabel, receiverKind, *manager));
      }
    }
    std::vector<OrmMember> builtin = receiverKind == kReceiverQueryset ? querysetMembers(modelLabel)
                                                                       : managerMembers(modelLabel, receiverKind);
    // The installed Django's own public members the catalogue does not list (complex_filter,
    // members of newer versions): members all the same.
    // Without a Django to read, the public methods every version has that the catalogue
    // leaves out.
    static const std::vector<std::string> kEveryVersion{"complex_filter"};
    const std::vector<std::string>& read = receiverKind == kReceiverQueryset
                                               ? state.django->registry.installedQuerySetMembers
                                               : state.django->registry.installedManagerMembers;
    const std::vector<std::string>& installed = read.empty() ? kEveryVersion : read;
    // Names already in the catalogue are skipped, so its richer records, with signature and
    // documentation, are kept. The scan also sees rows added by earlier passes, so a name repeated
    // in the installed list is added once.
    for (const std::string& name : installed) {
      bool listed = false;
      for (const OrmMember& m : builtin) listed = listed || m.name == name;
      if (listed) continue;
      OrmMember m;
      m.name = name;
      m.memberKind = "method";
      m.modelLabel = modelLabel;
      m.receiverKind = receiverKind;
      m.detail = receiverKind == kReceiverQueryset ? "Defined on django.db.models.QuerySet" : "Defined on django.db.models.Manager";
      m.source = "builtin";
      builtin.push_back(std::move(m));
    }
    if (managerName) {
      for (OrmMember& m : builtin) m.managerName = std::string(*managerName);
    }
    out.insert(out.end(), std::make_move_iterator(builtin.begin()), std::make_move_iterator(builtin.end()));
  } else if (receiverKind == kReceiverInstance) {
    std::vector<const FieldEntry*> entries;
    std::vector<FieldEntry> renamed;  // reverse relations under their accessors
    if (fields != state.graph.fieldsByModel.end()) {
      // The reservation is required, not just faster: `entries` keeps pointers into `renamed`, and
      // a reallocation would leave them dangling. At most one copy is made per field, so this
      // capacity is enough.
      renamed.reserve(fields->second.size());
      for (const FieldEntry* e : fields->second) {
        // A reverse entry named `book` whose relatedName is `book_set` is listed as `book_set`.
        // The copy is renamed because the graph's own entry is shared and must stay as it is.
        if (e->relationDirection == RelationDirection::Reverse && e->relatedName && *e->relatedName != e->name) {
          renamed.push_back(*e);
          renamed.back().name = *e->relatedName;
          entries.push_back(&renamed.back());
        } else {
          entries.push_back(e);
        }
      }
    }
    std::vector<const ModelMethod*> methods;
    for (const ModelMethod& m : state.index.methods) {
      if (m.modelLabel == modelLabel) methods.push_back(&m);
    }
    // `entries` and `renamed` may go out of scope after this call, since the records returned own
    // their text.
    out = instanceMembers(modelLabel, entries, methods);
  } else if (receiverKind == kReceiverModelClass) {
    for (const django::DjangoManager& manager : model->managers) out.push_back(managerMember(manager, modelLabel, candidate));
    std::vector<const ModelMethod*> methods;
    for (const ModelMethod& m : state.index.methods) {
      if (m.modelLabel == modelLabel) methods.push_back(&m);
    }
    if (candidate) {
      std::vector<OrmMember> classMembers = modelClassMembers(*candidate, methods);
      for (OrmMember& m : classMembers) {
        // modelClassMembers puts an `objects` record first whatever the model declares. Letting it
        // through would show `objects` on a model that has only `published`.
        if (m.memberKind != "manager") out.push_back(std::move(m));  // the managers are listed above
      }
    }
  }
  std::unordered_set<std::string> seen;
  // insert reports false for a name already seen, so later duplicates go and the order of the rest
  // is kept. `seen` is captured by reference because the algorithm may copy the predicate.
  std::erase_if(out, [&](const OrmMember& m) { return !seen.insert(m.name).second; });
  return out;
}

}  // namespace ormsight
