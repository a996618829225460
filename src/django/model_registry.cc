#include "django/model_registry.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "django/known_names.h"
#include "django/library_knowledge.h"
#include "static_index/visitor/dotted_name.h"
#include "support/task_pool.h"

namespace ormsight::django {

namespace {

using Key = std::pair<int32_t, int32_t>;  // (module, class) in the class table

constexpr int kMaxDepth = 64;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Django's related_name templates: %(class)s, %(model_name)s and %(app_label)s.
std::string formatTemplate(std::string_view text, std::string_view className, std::string_view appLabel) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    auto take = [&](std::string_view key, std::string_view value) {
      if (text.substr(i, key.size()) != key) return false;
      out += value;
      i += key.size();
      return true;
    };
    if (text[i] == '%' &&
        (take("%(class)s", lower(className)) || take("%(model_name)s", lower(className)) ||
         take("%(app_label)s", lower(appLabel)))) {
      continue;
    }
    out += text[i++];
  }
  return out;
}

// Texts here are views interned in the registry: a declaration is copied into every model
// that inherits it, and its texts into every field built from it.
struct FieldClass {
  std::string_view declaredName;  // as written at the call (`UpperCharField`)
  std::string_view qualified;     // the class's qualified name when it is a loaded class
  const BuiltinField* builtin = nullptr;
  const KnownFieldClass* known = nullptr;  // a library field class built in code
  // The nearest class Django itself defines outside its models package, when there is one
  // (django.contrib.postgres's ArrayField): the class Django's own code names the field by.
  std::string_view djangoDefined;
  // django.contrib.postgres's CIText mixin prefixes the internal type with "CI".
  bool caseInsensitiveText = false;
  // Unknown: a class that could not be identified (builtin is null); LookupsOpen: a field
  // class that decides its lookups in code, or a geographic one.
  FieldKnowledge knowledge = FieldKnowledge::Known;
  bool addsFields = false;  // a class outside Django in its chain defines contribute_to_class
};

struct FieldDecl {
  std::string_view name;
  const CallFacts* call = nullptr;  // owned by the class facts, or by the builder for companions
  FieldClass cls;
  Key declaredIn;
  uint32_t line = 0;
  uint32_t column = 0;
};

struct MetaValues {
  std::optional<std::string> appLabel, defaultRelatedName, swappable;
  std::optional<bool> proxy;
};

// A base as the class statement names it, for the MRO: a loaded class, or a name no loaded
// class answers (its MRO is itself).
struct BaseRef {
  Key key{-1, -1};
  bool loaded = false;
  bool cut = false;  // a loaded class past the depth limit when it was met: it adds no MRO
};

// Every class of the workspace gets an info (is it a model, on which bases), but only models
// and their ancestors need an MRO and the names their bodies bind: those are worked out on
// first use (Builder::mroOf, Builder::withBody).
struct ClassInfo {
  int state = 0;  // 0 new, 1 in progress, 2 done
  Key key{-1, -1};
  std::string_view qualifiedName;        // interned in the registry
  std::string_view filePath;             // of its module, interned
  std::string assumedOn;                 // a base not found that the class is taken to be a model on
  bool isModel = false;
  bool abstract = false;
  std::vector<Key> directModelBases;
  std::vector<BaseRef> bases;            // the bases the MRO is made of, in order
  std::vector<std::string_view> baseNames;  // their qualified names (interned), parallel
  int mroState = 0;                      // 0 not made, 1 in the making, 2 made
  std::vector<std::string_view> mro;     // qualified names (interned), itself first
  std::vector<FieldDecl> localFields;    // own declarations and those of abstract bases
  bool bodyDone = false;
  std::vector<std::string_view> bodyNames;  // every name the class body assigns, sorted
  std::vector<bool> lastAssign;          // per assignment: the last of its name in the body
  bool fieldsDone = false;

  bool assigns(std::string_view name) const { return std::binary_search(bodyNames.begin(), bodyNames.end(), name); }
};

class Builder {
 public:
  Builder(ClassTable& table, const AppRegistry& apps, DjangoRegistry& out) : t_(table), apps_(apps), out_(out) {
    // Labels are unique among the installed apps (clashing ones are left out); a directory
    // held by two configs answers with the first, as the longest-match scan did.
    for (const AppConfigInfo& a : apps_.apps) {
      appByLabel_.try_emplace(a.label, &a);
      if (!a.directory.empty()) appByDirectory_.try_emplace(a.directory, &a);
    }
  }

  void run() {
    collectModelClasses();
    for (const Key& k : candidates_) registerModel(k);
    for (size_t i = 0; i < models_.size(); ++i) {
      byLabel_[models_[i].labelView] = i;
      byKey_[packed(models_[i].key)] = i;
    }
    sortOrder();
    for (size_t i : order_) forwardFields(models_[i]);
    throughModels();
    for (size_t i : order_) reverseFields(models_[i]);
    for (size_t i : order_) {
      Pending& m = models_[i];
      if (!m.model.autoCreated) m.model.managers = managers(m);
    }
    std::set<std::string> openReverse = openReverseOfUnknownTargets_;
    for (size_t i : order_) decideKnowledge(models_[i], openReverse);
    out_.openReverseNames.assign(openReverse.begin(), openReverse.end());
    // One line per missing target, however many relations name it.
    for (const auto& [label, count] : unresolvedTargets_) {
      out_.problems.push_back(std::to_string(count) + (count == 1 ? " relation points" : " relations point") + " at " +
                              label + ", which is not a registered model");
    }
    // Every model's own fields are complete before any child copies its parents' fields.
    // Children and proxies get new lists; a model with neither parents nor a concrete model to
    // share only gains its reverse relations, appended in place once no child reads it.
    // Both steps only read other models and write their own, so they run on the task pool.
    std::vector<std::vector<DjangoField>> complete(models_.size());
    TaskPool::instance().parallelFor(models_.size(), [&](size_t i) {
      if (inherits(models_[i])) complete[i] = inheritFromParents(models_[i]);
    });
    for (size_t i : order_) {
      Pending& m = models_[i];
      if (!m.model.proxy) continue;
      if (Pending* c = modelByLabel(m.model.concreteModel)) m.model.pk = c->model.pk;
    }
    TaskPool::instance().parallelFor(models_.size(), [&](size_t i) {
      Pending& m = models_[i];
      if (inherits(m)) return;
      if (!m.ownReverse.empty()) {
        m.model.fields.insert(m.model.fields.end(), std::make_move_iterator(m.ownReverse.begin()),
                              std::make_move_iterator(m.ownReverse.end()));
        m.ownReverse = {};
      }
      complete[i] = std::move(m.model.fields);
    });
    out_.models.reserve(order_.size());
    for (size_t i : order_) {
      models_[i].model.fields = std::move(complete[i]);
      out_.models.push_back(std::move(models_[i].model));
    }
  }

 private:
  struct Pending {
    DjangoModel model;
    std::string_view labelView;                   // model.label, interned: fields point at it
    Key key;
    std::vector<std::pair<Key, std::string_view>> mtiParents;  // parent class, its label
    std::vector<DjangoField> ownReverse;          // reverse relations pointing at this model
  };

  // Models are built in label order, as they are registered; their places in models_ never
  // change, so the indexes kept by label and by class stay valid as through tables are added.
  void sortOrder() {
    order_.resize(models_.size());
    for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
    std::sort(order_.begin(), order_.end(),
              [&](size_t a, size_t b) { return models_[a].model.label < models_[b].model.label; });
  }

  static uint64_t packed(const Key& k) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(k.first)) << 32) | static_cast<uint32_t>(k.second);
  }

  const ClassFacts& facts(const Key& k) const { return t_.modules()[k.first]->classes.classes[k.second]; }
  const LoadedModule& moduleOf(const Key& k) const { return *t_.modules()[k.first]; }
  // The module's file path, interned once per module rather than once per class.
  std::string_view modulePath(int32_t module) {
    if (static_cast<size_t>(module) >= modulePaths_.size()) modulePaths_.resize(t_.modules().size());
    std::string_view& path = modulePaths_[static_cast<size_t>(module)];
    if (path.data() == nullptr) path = in(t_.modules()[static_cast<size_t>(module)]->filePath);
    return path;
  }
  std::string qualified(const Key& k) const { return moduleOf(k).name + "." + facts(k).name; }

  std::optional<Key> resolveClass(const Key& from, std::string_view dotted) {
    const ClassTarget& target = t_.resolve(static_cast<uint32_t>(from.first), dotted);
    if (!target.found()) return std::nullopt;
    return Key{target.module, target.cls};
  }

  // A base bound at module level to the model a label names: `Benefit = get_model("offer",
  // "Benefit")` (django.apps' get_model, or a project's own helper of that name, as apps that
  // let projects replace their models write it) is the class the app's models module defines
  // under that name, which is what the call returns once the registry is ready.
  std::optional<Key> modelOfGetModel(const ClassTarget& t) {
    if (!t.assign || !t.assign->call || lastSegment(t.assign->call->callee) != "get_model") return std::nullopt;
    const std::vector<ArgFacts>& args = t.assign->call->args;
    if (args.empty() || args[0].kind != ArgFacts::Kind::String) return std::nullopt;
    std::string_view app = args[0].text, model;
    if (args.size() == 2 && args[1].kind == ArgFacts::Kind::String) {
      model = args[1].text;
    } else if (size_t dot = app.find('.'); args.size() == 1 && dot != std::string_view::npos) {
      model = app.substr(dot + 1);
      app = app.substr(0, dot);
    } else {
      return std::nullopt;
    }
    if (auto it = appByLabel_.find(app); it != appByLabel_.end()) {
      const AppConfigInfo& a = *it->second;
      int32_t m = t_.moduleNamed(a.name + ".models");
      if (m < 0) return std::nullopt;
      const ClassTarget& found = t_.resolve(static_cast<uint32_t>(m), model);
      if (!found.found()) return std::nullopt;
      return Key{found.module, found.cls};
    }
    return std::nullopt;
  }

  ClassInfo& info(const Key& k, int depth = 0) {
    ClassInfo& i = infos_[packed(k)];
    if (i.state != 0 || depth > kMaxDepth) return i;
    i.state = 1;
    i.key = k;
    i.qualifiedName = in(qualified(k));
    i.filePath = modulePath(k.first);
    keyByQualified_.try_emplace(i.qualifiedName, k);
    const ClassFacts& c = facts(k);
    i.bases.reserve(c.bases.size());
    i.baseNames.reserve(c.bases.size());
    for (const std::string& b : c.bases) {
      const ClassTarget& target = t_.resolve(static_cast<uint32_t>(k.first), b);
      std::optional<Key> byLabel = target.found() ? std::nullopt : modelOfGetModel(target);
      if (target.found() || byLabel) {
        Key bk = byLabel ? *byLabel : Key{target.module, target.cls};
        ClassInfo& bi = info(bk, depth + 1);
        if (bi.state == 1) continue;  // an inheritance cycle: the base is left out
        if (bi.isModel) {
          i.isModel = true;
          i.directModelBases.push_back(bk);
        }
        i.bases.push_back(BaseRef{bk, true, bi.state != 2});  // not done: past kMaxDepth
        i.baseNames.push_back(bi.qualifiedName.empty() ? in(qualified(bk)) : bi.qualifiedName);  // empty past kMaxDepth
      } else {
        if (isDjangoModelClass(target.qualified)) i.isModel = true;
        i.bases.push_back(BaseRef{});
        i.baseNames.push_back(in(target.qualified));
      }
    }
    if (!i.isModel) assumeModelOnMissingBase(k, c, i.baseNames, i);
    if (i.isModel) {
      i.abstract = c.meta && c.meta->abstract.value_or(false);
    }
    i.state = 2;
    return i;
  }

  // The class's MRO, made from its bases' MROs as they stood when its info was made (a base
  // past the depth limit adds none); empty for a class whose info is not done.
  const std::vector<std::string_view>& mroOf(ClassInfo& i) {
    if (i.mroState != 0 || i.state != 2) return i.mro;
    i.mroState = 1;
    std::vector<std::span<const std::string_view>> seqs;  // into the bases' own MROs
    seqs.reserve(i.bases.size() + 1);
    for (size_t n = 0; n < i.bases.size(); ++n) {
      const BaseRef& b = i.bases[n];
      if (!b.loaded) {
        seqs.push_back(std::span<const std::string_view>(&i.baseNames[n], 1));
      } else if (b.cut) {
        seqs.emplace_back();
      } else {
        seqs.push_back(mroOf(infos_[packed(b.key)]));
      }
    }
    i.mro = linearize(i.qualifiedName, std::move(seqs), i.baseNames);
    i.mroState = 2;
    return i.mro;
  }
  const std::vector<std::string_view>& mroOf(const Key& k) { return mroOf(info(k)); }

  // The class with the names its body binds worked out: the last assignment of a name wins,
  // as when the class body runs.
  ClassInfo& withBody(ClassInfo& i) {
    if (i.bodyDone || i.key.first < 0) return i;
    i.bodyDone = true;
    const ClassFacts& c = facts(i.key);
    std::vector<std::pair<std::string_view, size_t>> byName;
    byName.reserve(c.assigns.size());
    for (size_t n = 0; n < c.assigns.size(); ++n) byName.emplace_back(c.assigns[n].name, n);
    std::sort(byName.begin(), byName.end());
    i.lastAssign.assign(c.assigns.size(), false);
    for (size_t n = 0; n < byName.size(); ++n) {
      if (n + 1 < byName.size() && byName[n + 1].first == byName[n].first) continue;
      i.lastAssign[byName[n].second] = true;
      i.bodyNames.push_back(byName[n].first);
    }
    return i;
  }

  // C3 linearization, as Python computes the MRO; an inconsistent hierarchy (which Python
  // refuses) falls back to depth-first order without repeats.
  static std::vector<std::string_view> linearize(std::string_view self, std::vector<std::span<const std::string_view>> seqs,
                                                 std::span<const std::string_view> bases) {
    std::vector<std::string_view> out{self};
    seqs.push_back(bases);
    // Each sequence is consumed from the front: pos[s] is its head.
    std::vector<size_t> pos(seqs.size(), 0);
    auto live = [&](size_t s) { return pos[s] < seqs[s].size(); };
    for (;;) {
      const std::string_view* next = nullptr;
      bool any = false;
      for (size_t s = 0; s < seqs.size() && !next; ++s) {
        if (!live(s)) continue;
        any = true;
        const std::string_view& head = seqs[s][pos[s]];
        bool inTail = false;
        for (size_t o = 0; o < seqs.size() && !inTail; ++o) {
          if (!live(o)) continue;
          inTail = std::find(seqs[o].begin() + static_cast<std::ptrdiff_t>(pos[o]) + 1, seqs[o].end(), head) != seqs[o].end();
        }
        if (!inTail) next = &head;
      }
      if (!any) return out;
      if (next == nullptr) {
        for (size_t s = 0; s < seqs.size(); ++s) {
          for (size_t n = pos[s]; n < seqs[s].size(); ++n) {
            if (std::find(out.begin(), out.end(), seqs[s][n]) == out.end()) out.push_back(seqs[s][n]);
          }
        }
        return out;
      }
      std::string_view chosen = *next;
      out.push_back(chosen);
      for (size_t s = 0; s < seqs.size(); ++s) {
        if (live(s) && seqs[s][pos[s]] == chosen) ++pos[s];
      }
    }
  }

  // The Django field class a call creates, through any chain of subclasses and aliases. The
  // same few callees (`models.CharField`) recur in every model of a module: answers are kept
  // per module and callee.
  std::optional<FieldClass> fieldClass(const Key& from, const CallFacts& call) {
    if (call.callee.empty()) return std::nullopt;
    auto [it, fresh] = fieldClasses_.try_emplace(ModuleText{from.first, call.callee});
    if (fresh) it->second = findFieldClass(from, call.callee);
    return it->second;
  }

  // A class-body assignment is a field unless its value is provably something else: a call
  // of a class or function that could not be identified (a library that is not installed, a
  // wrapper `helper(models.TextField())`, a class defined in the body) is a field of unknown
  // kind, whose name exists and past which nothing is judged.
  std::optional<FieldClass> findFieldClass(const Key& from, std::string_view callee) {
    const ClassTarget& target = t_.resolve(static_cast<uint32_t>(from.first), callee);
    FieldClass out;
    if (!target.found()) {
      out.builtin = builtinField(target.qualified);
      if (!out.builtin) {
        if (target.assign && target.assign->call && target.assign->call->callee.ends_with(".from_queryset")) {
          return std::nullopt;  // a manager class made at module level
        }
        if (provablyNoField(target.qualified)) return std::nullopt;
        if (callee.ends_with(".as_manager")) {  // QS.as_manager(): a manager when QS is a queryset class
          const ClassTarget& qs = t_.resolve(static_cast<uint32_t>(from.first), callee.substr(0, callee.size() - 11));
          if (qs.found() ? mroHas({qs.module, qs.cls}, isDjangoQuerySetClass) : isDjangoQuerySetClass(qs.qualified)) {
            return std::nullopt;
          }
        }
        return unknownFieldClass(callee);
      }
      out.declaredName = out.builtin->name;
      return out;
    }
    out.declaredName = in(facts({target.module, target.cls}).name);
    out.qualified = in(t_.qualifiedName(target));
    if (const KnownFieldClass* known = knownFieldClass(out.qualified)) {
      out.known = known;
      out.builtin = &known->answers;
      return out;
    }
    const Key k{target.module, target.cls};
    out.builtin = builtinOf(k, 0);
    if (!out.builtin) {
      // A manager, a queryset, or a plain class whose whole chain is found: no field, unless
      // it contributes itself to the model class (a private field such as a money field).
      if (mroHas(k, isDjangoManagerClass) || mroHas(k, isDjangoQuerySetClass)) return std::nullopt;
      if (mroFound(k) && !definesInChain(k, "contribute_to_class")) return std::nullopt;
      return unknownFieldClass(callee);
    }
    out.djangoDefined = in(djangoDefinedClass(k, 0));
    out.caseInsensitiveText = derivesFrom(k, "django.contrib.postgres.fields.citext.CIText", 0);
    // Django's own get_transform overrides (arrays, hstore) are what the lookup tables model.
    if (definesInChain(k, "get_lookup", true) || definesInChain(k, "get_transform", true) || inGeographicPackage(k)) {
      out.knowledge = FieldKnowledge::LookupsOpen;
    }
    out.addsFields = definesInChain(k, "contribute_to_class", true);
    return out;
  }

  FieldClass unknownFieldClass(std::string_view callee) {
    FieldClass out;
    out.declaredName = in(lastSegment(callee));
    out.knowledge = FieldKnowledge::Unknown;
    return out;
  }

  // Every class in the MRO of `k` is loaded or known by name: nothing it inherits is unseen.
  bool mroFound(const Key& k) {
    for (std::string_view q : mroOf(k)) {
      if (!keyByQualified_.count(q) && !knownByName(q)) return false;
    }
    return true;
  }

  // A loaded class in the MRO of `k` (outside Django itself when `notDjango`) defines `method`.
  bool definesInChain(const Key& k, std::string_view method, bool notDjango = false) {
    for (std::string_view q : mroOf(k)) {
      auto it = keyByQualified_.find(q);
      if (it == keyByQualified_.end() || (notDjango && q.starts_with("django."))) continue;
      for (const MethodFacts& m : facts(it->second).methods) {
        if (m.name == method) return true;
      }
    }
    return false;
  }

  // django.contrib.gis's fields take the lookups and transforms its backends register.
  bool inGeographicPackage(const Key& k) {
    for (std::string_view q : mroOf(k)) {
      if (q.starts_with("django.contrib.gis.")) return true;
    }
    return false;
  }

  bool derivesFrom(const Key& k, std::string_view qualifiedBase, int depth) {
    if (depth > kMaxDepth) return false;
    if (qualified(k) == qualifiedBase) return true;
    for (const std::string& b : facts(k).bases) {
      const ClassTarget& target = t_.resolve(static_cast<uint32_t>(k.first), b);
      if (target.found() && derivesFrom({target.module, target.cls}, qualifiedBase, depth + 1)) return true;
    }
    return false;
  }

  // The first class in `k`'s bases, depth first as its MRO mostly runs, that a django.* module
  // defines: Django's contrib field classes (ArrayField, SearchVectorField, HStoreField) are
  // loaded from the library like any other, and are field classes in their own right.
  std::string djangoDefinedClass(const Key& k, int depth) {
    if (depth > kMaxDepth) return {};
    if (moduleOf(k).name.rfind("django.", 0) == 0) return facts(k).name;
    for (const std::string& b : facts(k).bases) {
      const ClassTarget& target = t_.resolve(static_cast<uint32_t>(k.first), b);
      if (!target.found()) continue;
      std::string found = djangoDefinedClass({target.module, target.cls}, depth + 1);
      if (!found.empty()) return found;
    }
    return {};
  }

  const BuiltinField* builtinOf(const Key& k, int depth) {
    if (depth > kMaxDepth) return nullptr;
    if (auto it = builtinMemo_.find(packed(k)); it != builtinMemo_.end()) return it->second;
    builtinMemo_[packed(k)] = nullptr;  // a cycle reads as no field class
    const BuiltinField* found = nullptr;
    for (const std::string& b : facts(k).bases) {
      const ClassTarget& target = t_.resolve(static_cast<uint32_t>(k.first), b);
      found = target.found() ? builtinOf({target.module, target.cls}, depth + 1) : builtinField(target.qualified);
      if (found) break;
    }
    builtinMemo_[packed(k)] = found;
    return found;
  }

  // The Meta options that apply to a model class: its own Meta, then the Meta it subclasses
  // (`class Meta(Base.Meta)`), else the Meta inherited from the first abstract base that has
  // one (Django leaves an abstract model's Meta on the class for its children).
  MetaValues meta(const Key& k, int depth = 0) {
    MetaValues v;
    if (depth > kMaxDepth) return v;
    const ClassFacts& c = facts(k);
    auto fill = [&](const MetaValues& from) {
      if (!v.appLabel) v.appLabel = from.appLabel;
      if (!v.defaultRelatedName) v.defaultRelatedName = from.defaultRelatedName;
      if (!v.swappable) v.swappable = from.swappable;
      if (!v.proxy) v.proxy = from.proxy;
    };
    if (c.meta) {
      v.appLabel = c.meta->appLabel;
      v.defaultRelatedName = c.meta->defaultRelatedName;
      v.swappable = c.meta->swappable;
      v.proxy = c.meta->proxy;
      for (const std::string& b : c.meta->bases) {
        if (!b.ends_with(".Meta")) continue;
        if (std::optional<Key> owner = resolveClass(k, b.substr(0, b.size() - 5))) fill(meta(*owner, depth + 1));
      }
      return v;
    }
    const std::vector<std::string_view>& mro = mroOf(k);
    for (size_t n = 1; n < mro.size(); ++n) {
      auto it = keyByQualified_.find(mro[n]);
      if (it == keyByQualified_.end()) continue;
      const Key base = it->second;  // info() may add classes, which can move the map's buckets
      ClassInfo& bi = info(base);
      if (bi.isModel && bi.abstract && facts(base).meta) {
        fill(meta(base, depth + 1));
        break;
      }
    }
    return v;
  }

  // Own field declarations (the last assignment of a name wins, as in a class body), then the
  // fields of abstract model bases in MRO order unless the child binds the name itself.
  const std::vector<FieldDecl>& localFields(const Key& k, int depth = 0) {
    ClassInfo& i = info(k);
    if (i.fieldsDone || depth > kMaxDepth) return i.localFields;
    i.fieldsDone = true;
    withBody(i);
    const ClassFacts& c = facts(k);
    std::vector<std::string_view> own;
    own.reserve(c.assigns.size() + 8);
    i.localFields.reserve(c.assigns.size());
    auto isOwn = [&](std::string_view name) { return std::find(own.begin(), own.end(), name) != own.end(); };
    for (size_t n = 0; n < c.assigns.size(); ++n) {
      const AssignFacts& a = c.assigns[n];
      if (!i.lastAssign[n] || !a.call) continue;
      std::optional<FieldClass> cls = fieldClass(k, *a.call);
      if (!cls) continue;
      if (a.conditional) {
        // Bound only if its branch runs: the name may exist, nothing about it is certain.
        cls = unknownFieldClass(cls->declaredName);
      }
      i.localFields.push_back({in(a.name), a.call.get(), *cls, k, a.line, a.column});
      own.push_back(a.name);
      if (cls->known && !cls->known->companionName.empty()) {
        // The companion a library field adds beside itself, declared where the field is.
        CallFacts& call = companionCalls_.emplace_back();
        call.args.push_back({ArgFacts::Kind::String, std::string(cls->known->companionTarget)});
        FieldClass companion{"GenericRelation", "", builtinField("django.contrib.contenttypes.fields.GenericRelation"), nullptr, {}, false};
        std::string_view name = cls->known->companionName;
        if (!i.assigns(name)) i.localFields.push_back({in(name), &call, companion, k, a.line, a.column});
      }
    }
    // Classes in the MRO that are no direct model base: a name their bodies bind hides an
    // abstract base's field of that name.
    std::vector<const ClassInfo*> hiding;
    auto hidden = [&](std::string_view name) {
      return std::any_of(hiding.begin(), hiding.end(), [&](const ClassInfo* b) { return b->assigns(name); });
    };
    const std::vector<std::string_view>& mro = mroOf(i);
    for (size_t n = 1; n < mro.size(); ++n) {
      auto it = keyByQualified_.find(mro[n]);
      if (it == keyByQualified_.end()) continue;
      const Key base = it->second;
      bool direct = std::find(i.directModelBases.begin(), i.directModelBases.end(), base) != i.directModelBases.end();
      if (!direct) {
        hiding.push_back(&withBody(info(base)));
        continue;
      }
      if (!info(base).abstract) continue;
      for (const FieldDecl& f : localFields(base, depth + 1)) {
        if (isOwn(f.name) || i.assigns(f.name) || hidden(f.name)) continue;
        own.push_back(f.name);
        i.localFields.push_back(f);
      }
    }
    return i.localFields;
  }

  // The installed app whose package directory holds the file, the innermost one: each
  // directory above the file is looked up, nearest first.
  const AppConfigInfo* containingApp(std::string_view filePath) const {
    for (size_t slash = filePath.rfind('/'); slash != std::string_view::npos && slash > 0;
         slash = filePath.rfind('/', slash - 1)) {
      if (auto it = appByDirectory_.find(filePath.substr(0, slash)); it != appByDirectory_.end()) return it->second;
    }
    return nullptr;
  }

  void collectModelClasses() {
    std::set<int32_t> modules;
    for (size_t m = 0; m < t_.modules().size(); ++m) {
      if (!t_.modules()[m]->isLibrary) modules.insert(static_cast<int32_t>(m));
    }
    // Library apps: their models module and what it imports from inside the app's package.
    for (const AppConfigInfo& app : apps_.apps) {
      std::vector<std::string> queue{app.name + ".models"};
      std::set<std::string> seen;
      while (!queue.empty() && seen.size() < 256) {
        std::string name = queue.back();
        queue.pop_back();
        if (!seen.insert(name).second) continue;
        int32_t m = t_.moduleNamed(name);
        if (m < 0 || !t_.modules()[m]->isLibrary) continue;
        modules.insert(m);
        for (const ImportBinding& b : t_.modules()[m]->facts->importBindings) {
          if (b.module.rfind(app.name + ".", 0) == 0) queue.push_back(b.module);
        }
      }
    }
    std::map<std::string, size_t> unresolved;  // base -> classes that look like models on it
    std::map<std::string, size_t> assumed;     // base -> classes taken for models on it
    for (int32_t m : modules) {
      const auto& classes = t_.modules()[m]->classes.classes;
      for (size_t c = 0; c < classes.size(); ++c) {
        if (classes[c].nested) continue;
        Key k{m, static_cast<int32_t>(c)};
        ClassInfo& i = info(k);
        if (i.isModel && !i.abstract) candidates_.push_back(k);
        if (!i.assumedOn.empty()) ++assumed[i.assumedOn];
        if (!i.isModel && !t_.modules()[m]->isLibrary && looksLikeModel(classes[c])) {
          for (const std::string& base : classes[c].bases) {
            const ClassTarget& t = t_.resolve(static_cast<uint32_t>(m), base);
            if (!t.found() && t.qualified.find('.') != std::string::npos && t.qualified.rfind("django.", 0) != 0) {
              ++unresolved[t.qualified];
            }
          }
        }
      }
    }
    std::vector<std::pair<std::string, size_t>> assumedByCount(assumed.begin(), assumed.end());
    std::stable_sort(assumedByCount.begin(), assumedByCount.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [base, count] : assumedByCount) {
      out_.problems.push_back(std::to_string(count) + (count == 1 ? " model derives" : " models derive") + " from " + base +
                              ": not found in the workspace or any environment (" +
                              (count == 1 ? "taken for a model with the fields it declares)"
                                          : "taken for models with the fields they declare)"));
    }
    std::vector<std::pair<std::string, size_t>> byCount(unresolved.begin(), unresolved.end());
    std::stable_sort(byCount.begin(), byCount.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [base, count] : byCount) {
      out_.problems.push_back(std::to_string(count) + (count == 1 ? " class that looks like a model derives" :
                                                                    " classes that look like models derive") +
                              " from " + base + ": not found in the workspace or any environment");
    }
  }

  // A class of a workspace models module that looks like a model and derives from a base no
  // environment provides (django-model-utils not installed, say) is what Django would register
  // once the library is there: it is taken for a model with the fields it declares, rather than
  // losing it and every relation to it. Forms and serializers live elsewhere.
  void assumeModelOnMissingBase(const Key& k, const ClassFacts& c, const std::vector<std::string_view>& bases, ClassInfo& i) {
    const LoadedModule& mod = moduleOf(k);
    if (mod.isLibrary || c.nested) return;
    const std::string_view name = mod.name;
    const bool modelsModule = name == "models" || name.ends_with(".models") || name.find(".models.") != std::string_view::npos ||
                              name.starts_with("models.");
    if (!modelsModule || !looksLikeModel(c)) return;
    for (std::string_view base : bases) {
      if (base.find('.') == std::string_view::npos || base.starts_with("django.")) continue;
      if (keyByQualified_.count(base)) continue;  // a class that was found: not missing
      i.isModel = true;
      i.assumedOn = base;
      return;
    }
  }

  // A class with a Meta or a field-like call in its body: worth a word when its base is missing.
  static bool looksLikeModel(const ClassFacts& c) {
    if (c.meta) return true;
    for (const AssignFacts& a : c.assigns) {
      if (!a.call) continue;
      std::string_view last = lastSegment(a.call->callee);
      if (last.ends_with("Field") || last == "ForeignKey") return true;
    }
    return false;
  }

  void registerModel(const Key& k) {
    const ClassFacts& c = facts(k);
    const LoadedModule& mod = moduleOf(k);
    MetaValues mv = meta(k);
    std::string appLabel;
    if (mv.appLabel) {
      appLabel = *mv.appLabel;
    } else if (const AppConfigInfo* app = containingApp(mod.filePath)) {
      appLabel = app->label;
    } else {
      out_.problems.push_back("model " + mod.name + "." + c.name + " is in no installed app and sets no app_label");
      return;
    }
    std::string label = appLabel + "." + c.name;
    if (mv.swappable && *mv.swappable == "AUTH_USER_MODEL" && lower(apps_.authUserModel) != lower(label)) return;
    auto [seen, fresh] = registeredLabels_.try_emplace(lower(label), mod.name);
    if (!fresh) {
      out_.problems.push_back("model " + label + " is declared twice (" + seen->second + ", " + mod.name + ")");
      return;
    }
    Pending p;
    p.key = k;
    p.model.label = label;
    p.labelView = in(label);
    p.model.appLabel = appLabel;
    p.model.objectName = c.name;
    p.model.module = mod.name;
    p.model.filePath = mod.filePath;
    p.model.line = c.line;
    p.model.column = c.column;
    p.model.proxy = mv.proxy.value_or(false);
    p.model.fromLibrary = mod.isLibrary;
    models_.push_back(std::move(p));
  }

  Pending* modelByKey(const Key& k) {
    auto it = byKey_.find(packed(k));
    return it == byKey_.end() ? nullptr : &models_[it->second];
  }

  const Pending* modelByLabel(std::string_view label) const {
    auto it = byLabel_.find(label);
    return it == byLabel_.end() ? nullptr : &models_[it->second];
  }

  Pending* modelByLabel(std::string_view label) {
    auto it = byLabel_.find(label);
    return it == byLabel_.end() ? nullptr : &models_[it->second];
  }

  // The text a module-level name holds when a relation names its target through it: a string
  // (`GROUP_MODEL = "auth.Group"`), or a reusable app's own setting with a default,
  // `getattr(settings, "WIKI_GROUP_MODEL", "auth.Group")`, which is the project's setting when
  // its settings give that name a string.
  std::optional<std::string> modelNameConstant(const AssignFacts& a, int32_t module) {
    if (a.value.kind == ArgFacts::Kind::String) return a.value.text;
    if (!a.call || a.call->callee != "getattr") return std::nullopt;
    const std::vector<ArgFacts>& args = a.call->args;
    if (args.size() != 3 || args[0].kind != ArgFacts::Kind::Name || module < 0) return std::nullopt;
    const ClassTarget& settings = t_.resolve(static_cast<uint32_t>(module), args[0].text);
    if (settings.found() || settings.qualified != "django.conf.settings") return std::nullopt;
    if (auto it = apps_.stringSettings.find(args[1].text); it != apps_.stringSettings.end()) return it->second;
    return args[2].text;
  }

  // The model a relation's `to` names, as Django resolves it for the model `m` that holds it.
  // A view of the target model's label (owned by its Pending, stable while the models are
  // built), or empty.
  std::string_view relationTarget(const Pending& m, const FieldDecl& f) {
    const ArgFacts* to = !f.call->args.empty() ? &f.call->args[0] : f.call->keyword("to");
    if (f.cls.known) {
      to = f.call->keyword("to");
      if (!to) {
        Pending* p = modelByLabel(f.cls.known->defaultTarget);
        return p ? p->labelView : std::string_view();
      }
    }
    if (!to) return {};
    std::string label;
    if (to->kind == ArgFacts::Kind::String) {
      if (to->text == "self") return m.labelView;
      label = to->text.find('.') == std::string::npos ? m.model.appLabel + "." + to->text : to->text;
    } else if (to->kind == ArgFacts::Kind::Name) {
      const ClassTarget& target = t_.resolve(static_cast<uint32_t>(f.declaredIn.first), to->text);
      if (target.found()) {
        if (Pending* p = modelByKey({target.module, target.cls})) return p->labelView;
        return {};
      }
      if (lastSegment(target.qualified) == "AUTH_USER_MODEL") {
        // Settings not read: which model is the user model is not known, so this relation
        // points at no known model and its reverse names may be any model's.
        if (!apps_.authUserModelKnown) {
          openReverseOfUnknownTarget(m, f);
          return {};
        }
        label = apps_.authUserModel;
      }
      if (label.empty() && target.assign) {
        std::optional<std::string> text = modelNameConstant(*target.assign, target.assignModule);
        if (!text) return {};
        label = text->find('.') == std::string::npos ? m.model.appLabel + "." + *text : *text;
      }
      // A class that is not a model here: nothing to point at.
      if (label.empty()) return {};
    } else {
      return {};
    }
    Pending* p = modelByLabel(label);
    if (!p) ++unresolvedTargets_[label];
    return p ? p->labelView : std::string_view();
  }

  // The names a relation whose target model is unknown gives that model: its related names,
  // else the declaring model's own name.
  void openReverseOfUnknownTarget(const Pending& m, const FieldDecl& f) {
    bool named = false;
    for (std::string_view k : {"related_name", "related_query_name"}) {
      const ArgFacts* a = f.call ? f.call->keyword(k) : nullptr;
      if (a && a->kind == ArgFacts::Kind::String) {
        named = true;
        openReverseOfUnknownTargets_.insert(formatTemplate(a->text, m.model.objectName, m.model.appLabel));
      }
    }
    if (named) return;
    const std::string name = lower(m.model.objectName);
    openReverseOfUnknownTargets_.insert(name);
    openReverseOfUnknownTargets_.insert(name + "_set");
  }

  static bool isTrue(const CallFacts& call, std::string_view keyword) {
    const ArgFacts* a = call.keyword(keyword);
    return a && a->kind == ArgFacts::Kind::True;
  }

  DjangoField forward(const Pending& m, const FieldDecl& f) {
    DjangoField d;
    d.name = f.name;
    d.fieldClass = f.cls.declaredName;
    d.knowledge = f.cls.knowledge;
    d.addsFields = f.cls.addsFields;
    if (f.cls.knowledge == FieldKnowledge::Unknown) {
      // Its name exists; its class, attribute name and relation are not known.
      const ClassInfo& declaring = info(f.declaredIn);
      d.attname = f.name;
      d.declaredIn = declaring.qualifiedName;
      d.filePath = declaring.filePath;
      d.line = f.line;
      d.column = f.column;
      return d;
    }
    d.djangoClass = f.cls.djangoDefined.empty() ? f.cls.builtin->name : f.cls.djangoDefined;
    d.fieldClassQualified = f.cls.qualified;
    // GenericForeignKey is no Field: it has no internal type at all. Field's own
    // get_internal_type() answers the name of the instance's class.
    if (d.djangoClass != "GenericForeignKey") {
      std::string_view internal = f.cls.builtin->internalType;
      if (f.cls.caseInsensitiveText && !internal.empty() && internal != "Field") {
        d.internalType = in("CI" + std::string(internal));
      } else {
        d.internalType = internal.empty() || internal == "Field" ? d.fieldClass : internal;
      }
    }
    d.cardinality = f.cls.builtin->cardinality;
    d.isRelation = d.cardinality != Cardinality::None;
    bool column = d.cardinality == Cardinality::ManyToOne || d.cardinality == Cardinality::OneToOne;
    if (d.djangoClass == "GenericForeignKey") {
      column = false;
    } else {
      d.attname = column ? in(std::string(f.name) + "_id") : f.name;
    }
    d.primaryKey = isTrue(*f.call, "primary_key");
    const ClassInfo& declaring = info(f.declaredIn);
    d.declaredIn = declaring.qualifiedName;
    d.filePath = declaring.filePath;
    d.line = f.line;
    d.column = f.column;
    if (d.isRelation && d.djangoClass != "GenericForeignKey") {
      d.relatedModel = relationTarget(m, f);
    }
    return d;
  }

  void forwardFields(Pending& m) {
    const Key& k = m.key;
    ClassInfo& i = info(k);
    // Multi-table parents: direct model bases that are concrete, and those an abstract base
    // passes on (Django hands an abstract model's parents to its children); a proxy's
    // concrete model.
    std::vector<Key> bases = i.directModelBases;
    for (size_t n = 0; n < bases.size() && n < 256; ++n) {
      const Key base = bases[n];
      if (info(base).abstract) {
        for (const Key& up : info(base).directModelBases) bases.push_back(up);
        continue;
      }
      Pending* parent = modelByKey(base);
      if (!parent) continue;
      bool seen = false;
      for (const auto& [key, label] : m.mtiParents) seen = seen || key == base;
      if (!seen) m.mtiParents.emplace_back(base, parent->labelView);
    }
    if (m.model.proxy) {
      m.model.concreteModel = m.mtiParents.empty() ? m.model.label : std::string(m.mtiParents.front().second);
      return;  // fields come from the concrete model (inheritFromParents)
    }
    m.model.concreteModel = m.model.label;
    const std::vector<FieldDecl>& declared = localFields(k);
    m.model.fields.reserve(declared.size() + 4);  // and the implicit key, a parent link, ...
    for (const FieldDecl& f : declared) {
      m.model.fields.push_back(forward(m, f));
    }
    if (m.mtiParents.empty()) {
      for (std::string_view base : mroOf(i)) {
        for (const ContributedField& c : fieldsAddedByBase(base)) {
          bool present = false;
          for (const DjangoField& f : m.model.fields) present = present || f.name == c.name;
          if (present) continue;
          const BuiltinField* b = builtinField("django.db.models." + std::string(c.fieldClass));
          DjangoField d;
          d.name = d.attname = in(std::string(c.name));
          d.fieldClass = d.djangoClass = c.fieldClass;
          d.internalType = b ? b->internalType : c.fieldClass;
          d.declaredIn = in(base);
          d.filePath = in(m.model.filePath);
          m.model.fields.push_back(std::move(d));
        }
      }
    }
    for (const auto& [parentKey, parentLabel] : m.mtiParents) {
      bool linked = false;
      for (const DjangoField& f : m.model.fields) {
        linked = linked || (f.cardinality == Cardinality::OneToOne && f.relatedModel == parentLabel);
      }
      m.model.parents.emplace_back(parentLabel);
      if (linked) continue;
      DjangoField ptr;
      ptr.name = in(lower(lastSegment(parentLabel)) + "_ptr");
      ptr.attname = in(std::string(ptr.name) + "_id");
      ptr.fieldClass = ptr.djangoClass = ptr.internalType = "OneToOneField";
      ptr.cardinality = Cardinality::OneToOne;
      ptr.isRelation = true;
      ptr.autoCreated = true;
      ptr.relatedModel = in(parentLabel);
      ptr.declaredIn = info(k).qualifiedName;
      ptr.filePath = in(m.model.filePath);
      m.model.fields.push_back(std::move(ptr));
    }
    for (const DjangoField& f : m.model.fields) {
      if (f.primaryKey && m.model.pk.empty()) m.model.pk = f.name;
    }
    if (m.model.pk.empty() && !m.mtiParents.empty()) {
      for (DjangoField& f : m.model.fields) {
        if (f.cardinality == Cardinality::OneToOne && f.relatedModel == m.mtiParents.front().second) {
          f.primaryKey = true;
          m.model.pk = f.name;
          break;
        }
      }
    }
    if (m.model.pk.empty()) {
      m.model.pk = "id";
      m.model.fields.insert(m.model.fields.begin(), implicitPk(m.model.appLabel, qualified(k), m.model.filePath));
    }
  }

  // Every forward relation of a concrete model adds a reverse relation on its target.
  void reverseFields(Pending& m) {
    if (m.model.proxy) return;
    static const std::vector<FieldDecl> kNone;
    MetaValues mv = m.key.first >= 0 ? meta(m.key) : MetaValues{};
    const std::vector<FieldDecl>& decls = m.key.first >= 0 ? localFields(m.key) : kNone;
    for (DjangoField& f : m.model.fields) {
      if (!f.isRelation || f.relatedModel.empty()) continue;
      Pending* target = modelByLabel(f.relatedModel);
      if (!target) continue;
      const CallFacts* call = nullptr;
      for (const FieldDecl& d : decls) {
        if (d.name == f.name) call = d.call;
      }
      std::string relatedName, relatedQueryName;
      auto stringKeyword = [&](std::string_view k) -> std::optional<std::string> {
        const ArgFacts* a = call ? call->keyword(k) : nullptr;
        if (a && a->kind == ArgFacts::Kind::String) return a->text;
        return std::nullopt;
      };
      std::optional<std::string> rn = stringKeyword("related_name");
      // ManyToManyField(to, related_name, ...) takes the related name second, positionally
      // (ForeignKey's second is on_delete); subclasses may have other signatures.
      if (!rn && call && call->args.size() > 1 && call->args[1].kind == ArgFacts::Kind::String &&
          f.fieldClass == "ManyToManyField" && f.fieldClassQualified.empty()) {
        rn = call->args[1].text;
      }
      if (!rn && !call && !f.relatedName.empty()) rn = std::string(f.relatedName);  // set by Django itself
      std::optional<std::string> rqn = stringKeyword("related_query_name");
      if (f.djangoClass == "GenericRelation") {
        rn = rqn ? *rqn : std::string("+");
      }
      if (!rn && mv.defaultRelatedName && f.djangoClass != "GenericRelation") rn = mv.defaultRelatedName;
      if (rn) relatedName = formatTemplate(*rn, m.model.objectName, m.model.appLabel);
      if (rqn) relatedQueryName = formatTemplate(*rqn, m.model.objectName, m.model.appLabel);
      bool symmetricalSelf = false;
      if (f.cardinality == Cardinality::ManyToMany && f.djangoClass != "GenericRelation") {
        // A symmetrical many-to-many to "self" has no reverse accessor.
        const ArgFacts* to = call && !call->args.empty() ? &call->args[0] : (call ? call->keyword("to") : nullptr);
        const ArgFacts* sym = call ? call->keyword("symmetrical") : nullptr;
        bool symmetrical = sym ? sym->kind == ArgFacts::Kind::True
                               : (to && to->kind == ArgFacts::Kind::String && to->text == "self");
        bool toSelf = to && ((to->kind == ArgFacts::Kind::String && (to->text == "self" || to->text == m.model.objectName)) ||
                             f.relatedModel == m.model.label);
        if (symmetrical && toSelf) {
          relatedName = std::string(f.name) + "_rel_+";
          symmetricalSelf = true;
        } else if (!relatedName.empty() && relatedName.back() == '+') {
          // A hidden many-to-many gets a name of its own, unique across models.
          relatedName = "_" + m.model.appLabel + "_" + lower(m.model.objectName) + "_" + std::string(f.name) + "_+";
        }
      }
      f.relatedName = in(relatedName);
      f.relatedQueryName = in(relatedQueryName);
      DjangoField r;
      r.isReverse = true;
      r.isRelation = true;
      r.autoCreated = true;
      std::string modelName = lower(m.model.objectName);
      r.name = in(!relatedQueryName.empty() ? relatedQueryName : !relatedName.empty() ? relatedName : modelName);
      bool multiple = f.cardinality != Cardinality::OneToOne;
      if (!symmetricalSelf) r.accessorName = in(!relatedName.empty() ? relatedName : modelName + (multiple ? "_set" : ""));
      r.hidden = !relatedName.empty() && relatedName.back() == '+';
      switch (f.cardinality) {
        case Cardinality::ManyToOne:
          r.fieldClass = r.djangoClass = "ManyToOneRel";
          r.cardinality = Cardinality::OneToMany;
          break;
        case Cardinality::OneToOne:
          r.fieldClass = r.djangoClass = "OneToOneRel";
          r.cardinality = Cardinality::OneToOne;
          break;
        default:
          r.fieldClass = r.djangoClass = f.djangoClass == "GenericRelation" ? "GenericRel" : "ManyToManyRel";
          r.cardinality = f.djangoClass == "GenericRelation" ? Cardinality::ManyToOne : Cardinality::ManyToMany;
          break;
      }
      // The forward field's texts are the registry's own already.
      r.internalType = f.internalType;
      r.relatedModel = m.labelView;
      r.declaredIn = f.declaredIn;
      r.filePath = f.filePath;
      r.line = f.line;
      r.column = f.column;
      // The reverse side of a parent link is not inherited by the parent's other children.
      r.autoCreated = true;
      r.primaryKey = false;
      if (f.autoCreated) parentLinks_.insert({target->labelView, r.name});
      target->ownReverse.push_back(std::move(r));
    }
  }

  // Multi-table children and proxies see their parents' fields (forward and reverse), as
  // get_fields() with include_parents does; the reverse side of a parent link stays on the parent.
  static bool inherits(const Pending& m) { return !m.mtiParents.empty() || m.model.proxy; }

  std::vector<DjangoField> inheritFromParents(const Pending& m) const {
    // Django lists every relation pointing here, hidden ones twice where a table points at the
    // same model from both sides; only what a parent would add again is left out.
    std::vector<DjangoField> all = m.model.fields;
    all.insert(all.end(), m.ownReverse.begin(), m.ownReverse.end());
    std::set<std::string_view> names;
    for (const DjangoField& f : all) names.insert(f.name);
    std::vector<std::string_view> chain;
    collectAncestors(m, chain, 0);
    for (std::string_view label : chain) {
      const Pending* p = modelByLabel(label);
      if (!p) continue;
      for (const DjangoField& f : p->model.fields) {
        if (names.insert(f.name).second) all.push_back(f);
      }
      for (const DjangoField& r : p->ownReverse) {
        bool link = parentLinks_.count({p->labelView, r.name}) &&
                    lower(lastSegment(r.relatedModel)) == r.name &&
                    !(m.model.proxy && p->model.label == m.model.concreteModel);
        if (link) continue;
        if (names.insert(r.name).second) all.push_back(r);
      }
    }
    return all;
  }

  // What is known of a model's names, decided once here for every judge: its fields are an
  // open set when a class of its MRO is not found; its managers also when an assignment of
  // its own or a model base's body could not be identified (it may make a manager) or a
  // manager's class chain is not fully found. A relation of unknown kind may name a reverse
  // relation on any model: its related names, or the model's own name.
  void decideKnowledge(Pending& m, std::set<std::string>& openReverse) {
    if (m.key.first < 0) return;  // a table Django makes: nothing unseen
    const bool open = !mroFound(m.key);
    bool unknownAssign = false;
    for (std::string_view q : mroOf(m.key)) {
      auto it = keyByQualified_.find(q);
      if (it == keyByQualified_.end() || !info(it->second).isModel) continue;
      const Key base = it->second;
      for (const FieldDecl& f : localFields(base)) {
        if (f.cls.knowledge != FieldKnowledge::Unknown) continue;
        unknownAssign = true;
        for (std::string_view k : {"related_name", "related_query_name"}) {
          const ArgFacts* a = f.call ? f.call->keyword(k) : nullptr;
          if (a && a->kind == ArgFacts::Kind::String) {
            openReverse.insert(formatTemplate(a->text, m.model.objectName, m.model.appLabel));
          }
        }
      }
    }
    m.model.fieldSet = open ? NameSet::Open : NameSet::Closed;
    bool managersOpen = open || unknownAssign;
    for (const DjangoManager& d : m.model.managers) managersOpen = managersOpen || d.memberSet == NameSet::Open;
    m.model.managerSet = managersOpen ? NameSet::Open : NameSet::Closed;
    if (open || unknownAssign) {
      const std::string name = lower(m.model.objectName);
      openReverse.insert(name);
      openReverse.insert(name + "_set");
    }
  }

  // --- managers -----------------------------------------------------------------------

  bool mroHas(const Key& k, bool (*test)(std::string_view)) {
    for (std::string_view q : mroOf(k)) {
      if (test(q)) return true;
    }
    return false;
  }

  // The methods of a class and its loaded bases, the first of a name winning.
  void ownMethods(const Key& k, std::vector<DjangoMethod>& out) {
    for (std::string_view q : mroOf(k)) {
      auto it = keyByQualified_.find(q);
      // Django's ORM classes are never loaded, so only the project's and libraries' own
      // classes (contrib's UserManager included) contribute methods here.
      if (it == keyByQualified_.end()) continue;
      for (const MethodFacts& mf : facts(it->second).methods) {
        if (mf.name.rfind("__", 0) == 0) continue;
        bool seen = false;
        for (const DjangoMethod& d : out) seen = seen || d.name == mf.name;
        if (seen) continue;
        out.push_back({mf.name, mf.kind, mf.signature, mf.docstring, std::string(q), moduleOf(it->second).filePath, mf.line,
                       mf.column});
      }
      // Class attributes and constants are members as much as methods are.
      for (const AssignFacts& a : facts(it->second).assigns) {
        if (a.name.rfind("__", 0) == 0) continue;
        bool seen = false;
        for (const DjangoMethod& d : out) seen = seen || d.name == a.name;
        if (seen) continue;
        out.push_back({a.name, "attribute", "", "", std::string(q), moduleOf(it->second).filePath, a.line, a.column});
      }
    }
  }

  // What `module`'s `X.from_queryset(QS)` call makes: a manager class with a queryset class.
  std::optional<DjangoManager> fromQueryset(int32_t module, const CallFacts& inner) {
    if (!inner.callee.ends_with(".from_queryset") || inner.args.empty() || inner.args[0].kind != ArgFacts::Kind::Name) {
      return std::nullopt;
    }
    DjangoManager m;
    std::string base = inner.callee.substr(0, inner.callee.size() - 14);
    const ClassTarget& mt = t_.resolve(static_cast<uint32_t>(module), base);
    const ClassTarget& qt = t_.resolve(static_cast<uint32_t>(module), inner.args[0].text);
    bool managerOk = mt.found() ? mroHas({mt.module, mt.cls}, isDjangoManagerClass) : isDjangoManagerClass(mt.qualified);
    if (!managerOk) return std::nullopt;
    m.managerClass = t_.qualifiedName(mt);
    m.querySetClass = t_.qualifiedName(qt);
    if (mt.found()) ownMethods({mt.module, mt.cls}, m.methods);
    if (qt.found()) ownMethods({qt.module, qt.cls}, m.methods);
    m.memberSet = chainKnown(mt) && chainKnown(qt) ? NameSet::Closed : NameSet::Open;
    return m;
  }

  // The manager a class-body assignment creates, if it creates one.
  std::optional<DjangoManager> managerOf(const Key& k, const AssignFacts& a) {
    if (!a.call) return std::nullopt;
    const CallFacts& call = *a.call;
    if (call.calledResult) return fromQueryset(k.first, *call.calledResult);  // X.from_queryset(QS)()
    if (call.callee.ends_with(".as_manager")) {
      const ClassTarget& qt = t_.resolve(static_cast<uint32_t>(k.first), call.callee.substr(0, call.callee.size() - 11));
      if (!(qt.found() ? mroHas({qt.module, qt.cls}, isDjangoQuerySetClass) : isDjangoQuerySetClass(qt.qualified))) {
        return std::nullopt;
      }
      DjangoManager m;
      m.managerClass = "django.db.models.Manager";
      m.querySetClass = t_.qualifiedName(qt);
      if (qt.found()) ownMethods({qt.module, qt.cls}, m.methods);
      m.memberSet = chainKnown(qt) ? NameSet::Closed : NameSet::Open;
      return m;
    }
    const ClassTarget& t = t_.resolve(static_cast<uint32_t>(k.first), call.callee);
    if (t.assign && t.assign->call && t.assign->call->calledResult == nullptr) {
      return fromQueryset(t.assignModule, *t.assign->call);  // OrderManager = X.from_queryset(QS)
    }
    if (t.found() ? !mroHas({t.module, t.cls}, isDjangoManagerClass) : !isDjangoManagerClass(t.qualified)) {
      return std::nullopt;
    }
    DjangoManager m;
    m.managerClass = t_.qualifiedName(t);
    if (t.found()) {
      const Key cls{t.module, t.cls};
      ownMethods(cls, m.methods);
      // `class M(Manager.from_queryset(QS))` and the like: the queryset class among its bases
      // gives the queryset's own methods.
      for (std::string_view q : mroOf(cls)) {
        auto it = keyByQualified_.find(q);
        if (it != keyByQualified_.end() && mroHas(it->second, isDjangoQuerySetClass)) {
          m.querySetClass = std::string(q);
          break;
        }
      }
    }
    m.memberSet = chainKnown(t) ? NameSet::Closed : NameSet::Open;
    // A manager that makes its querysets in code (get_queryset, _queryset_class) returns a
    // queryset class not read here.
    if (t.found() && m.querySetClass.empty() &&
        (definesInChain({t.module, t.cls}, "get_queryset", true) || assignsInChain({t.module, t.cls}, "_queryset_class"))) {
      m.memberSet = NameSet::Open;
    }
    return m;
  }

  // A loaded class in the MRO of `k` outside Django binds `name` in its body.
  bool assignsInChain(const Key& k, std::string_view name) {
    for (std::string_view q : mroOf(k)) {
      auto it = keyByQualified_.find(q);
      if (it == keyByQualified_.end() || q.starts_with("django.")) continue;
      for (const AssignFacts& a : facts(it->second).assigns) {
        if (a.name == name) return true;
      }
    }
    return false;
  }

  // A class target whose whole chain is found or known by name.
  bool chainKnown(const ClassTarget& t) { return t.found() ? mroFound({t.module, t.cls}) : knownByName(t.qualified); }

  // The managers a model class's own body declares, in order (the last assignment of a name
  // wins). Every model below an abstract base shares its answer.
  const std::vector<DjangoManager>& declaredManagers(const Key& k) {
    auto [it, fresh] = declaredManagers_.try_emplace(packed(k));
    if (!fresh) return it->second;
    const ClassFacts& c = facts(k);
    const ClassInfo& i = withBody(info(k));
    std::vector<DjangoManager> out;
    for (size_t n = 0; n < c.assigns.size(); ++n) {
      const AssignFacts& a = c.assigns[n];
      if (!i.lastAssign[n]) continue;
      std::optional<DjangoManager> manager = managerOf(k, a);
      if (!manager) continue;
      manager->name = a.name;
      out.push_back(std::move(*manager));
    }
    it->second = std::move(out);
    return it->second;
  }

  std::vector<DjangoManager> managers(const Pending& m) {
    std::vector<DjangoManager> out;
    std::set<std::string> seen;
    for (std::string_view q : mroOf(m.key)) {
      auto it = keyByQualified_.find(q);
      if (it == keyByQualified_.end()) continue;
      const Key base = it->second;
      if (!info(base).isModel) continue;
      for (const DjangoManager& manager : declaredManagers(base)) {
        if (!seen.insert(manager.name).second) continue;
        out.push_back(manager);
      }
    }
    if (out.empty()) {
      DjangoManager objects;
      objects.name = "objects";
      objects.managerClass = "django.db.models.Manager";
      out.push_back(std::move(objects));
    }
    std::optional<std::string> defaultName;
    const ClassFacts& own = facts(m.key);
    if (own.meta && own.meta->defaultManagerName) defaultName = own.meta->defaultManagerName;
    bool marked = false;
    for (DjangoManager& d : out) {
      if (!marked && (!defaultName || d.name == *defaultName)) d.isDefault = marked = true;
    }
    if (!marked) out.front().isDefault = true;
    return out;
  }

  // The field Django adds as an implicit primary key to a model of app `appLabel`.
  DjangoField implicitPk(const std::string& appLabel, const std::string& declaredIn, const std::string& filePath) {
    DjangoField id;
    id.name = id.attname = "id";
    auto found = appByLabel_.find(appLabel);
    const AppConfigInfo* app = found == appByLabel_.end() ? nullptr : found->second;
    std::string autoField = app ? app->defaultAutoField : apps_.defaultAutoField;
    const BuiltinField* b = builtinField(autoField);
    id.fieldClass = in(lastSegment(autoField));
    id.djangoClass = b ? b->name : std::string_view("AutoField");
    id.internalType = b ? b->internalType : std::string_view("AutoField");
    id.primaryKey = true;
    id.autoCreated = true;
    id.declaredIn = in(declaredIn);
    id.filePath = in(filePath);
    return id;
  }

  // The table Django creates for a many-to-many without `through`: <Model>_<field>, with an
  // implicit key and a foreign key to each side (from_<model>/to_<model> when both sides are
  // the same model), each hidden behind the related name "<table>+".
  void throughModels() {
    std::vector<Pending> added;
    for (size_t i : order_) {
      Pending& m = models_[i];
      if (m.model.proxy || m.key.first < 0) continue;
      for (const FieldDecl& d : localFields(m.key)) {
        if (d.cls.known || !d.cls.builtin || d.cls.builtin->name != "ManyToManyField" || d.call->keyword("through")) continue;
        const DjangoField* field = nullptr;
        for (const DjangoField& f : m.model.fields) {
          if (f.name == d.name) field = &f;
        }
        if (!field || field->relatedModel.empty()) continue;
        Pending* target = modelByLabel(field->relatedModel);
        if (!target) continue;
        Pending t;
        t.key = {-1, -1};
        t.model.objectName = m.model.objectName + "_" + std::string(d.name);
        t.model.appLabel = m.model.appLabel;
        t.model.label = t.model.appLabel + "." + t.model.objectName;
        t.labelView = in(t.model.label);
        t.model.module = m.model.module;
        t.model.filePath = m.model.filePath;
        t.model.line = d.line;
        t.model.column = d.column;
        t.model.autoCreated = true;
        t.model.fromLibrary = m.model.fromLibrary;
        t.model.concreteModel = t.model.label;
        t.model.pk = "id";
        t.model.fields.push_back(implicitPk(t.model.appLabel, std::string(field->declaredIn), m.model.filePath));
        std::string from = lower(m.model.objectName), to = lower(target->model.objectName);
        if (from == to) {
          from = "from_" + to;
          to = "to_" + to;
        }
        for (const auto& [name, label] : {std::pair{from, m.labelView}, std::pair{to, target->labelView}}) {
          DjangoField fk;
          fk.name = in(name);
          fk.attname = in(name + "_id");
          fk.fieldClass = fk.djangoClass = fk.internalType = "ForeignKey";
          fk.cardinality = Cardinality::ManyToOne;
          fk.isRelation = true;
          fk.autoCreated = true;
          fk.relatedModel = label;
          fk.relatedName = in(t.model.objectName + "+");
          fk.declaredIn = field->declaredIn;
          fk.filePath = field->filePath;
          t.model.fields.push_back(std::move(fk));
        }
        added.push_back(std::move(t));
      }
    }
    if (added.empty()) return;
    for (Pending& t : added) {
      byLabel_[t.labelView] = models_.size();
      models_.push_back(std::move(t));
    }
    sortOrder();
  }

  void collectAncestors(const Pending& m, std::vector<std::string_view>& out, int depth) const {
    if (depth > kMaxDepth) return;
    for (const auto& [key, label] : m.mtiParents) {
      if (std::find(out.begin(), out.end(), label) != out.end()) continue;
      out.push_back(label);
      if (const Pending* p = modelByLabel(label)) collectAncestors(*p, out, depth + 1);
    }
  }

  std::string_view in(std::string_view text) { return out_.intern(text); }

  ClassTable& t_;
  const AppRegistry& apps_;
  DjangoRegistry& out_;
  std::unordered_map<uint64_t, ClassInfo> infos_;  // by packed key; node-based: references stay valid
  std::unordered_map<std::string_view, Key> keyByQualified_;  // interned qualified names
  std::unordered_map<uint64_t, const BuiltinField*> builtinMemo_;
  std::unordered_map<uint64_t, std::vector<DjangoManager>> declaredManagers_;
  // Field classes per (module, callee as written); the views point into the class facts.
  struct ModuleText {
    int32_t module;
    std::string_view text;
    bool operator==(const ModuleText&) const = default;
  };
  struct ModuleTextHash {
    size_t operator()(const ModuleText& k) const noexcept {
      return std::hash<std::string_view>{}(k.text) * 31u + static_cast<uint32_t>(k.module);
    }
  };
  std::unordered_map<ModuleText, std::optional<FieldClass>, ModuleTextHash> fieldClasses_;
  std::deque<CallFacts> companionCalls_;  // the calls of companion fields, which no source holds
  std::unordered_map<std::string_view, const AppConfigInfo*> appByLabel_;
  std::unordered_map<std::string_view, const AppConfigInfo*> appByDirectory_;
  std::vector<Key> candidates_;
  std::vector<Pending> models_;  // in registration order; order_ lists them by label
  std::vector<size_t> order_;
  // Labels compare without regard to ASCII case, as Django's get_model does for the names
  // relations give; looked up by view, so no lowered copy is made per lookup.
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const noexcept {
      size_t h = 1469598103934665603ull;
      for (char c : s) h = (h ^ static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c)) * 1099511628211ull;
      return h;
    }
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
      if (a.size() != b.size()) return false;
      for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
      }
      return true;
    }
  };
  std::unordered_map<std::string_view, size_t, FoldedHash, FoldedEqual> byLabel_;  // interned labels
  std::map<std::string, size_t> unresolvedTargets_;  // label as written -> relations naming it
  std::set<std::string> openReverseOfUnknownTargets_;  // reverse names of relations whose target is unknown
  std::unordered_map<uint64_t, size_t> byKey_;
  std::unordered_map<std::string, std::string> registeredLabels_;  // lower-case label -> module
  // (target label, reverse name) of the reverse sides of auto-created parent links.
  std::set<std::pair<std::string_view, std::string_view>> parentLinks_;
  std::vector<std::string_view> modulePaths_;  // by module index, filled on first use
};

}  // namespace

DjangoRegistry buildDjangoRegistry(ClassTable& table, const AppRegistry& apps) {
  DjangoRegistry out;
  Builder(table, apps, out).run();
  return out;
}

}  // namespace ormsight::django
